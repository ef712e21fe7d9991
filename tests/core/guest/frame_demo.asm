; A ColecoVision test picture, run as the OS7 image (no cartridge needed).
;
; Graphics I: character 1 is solid, drawn white at row 5, column 7; every other
; character is blank and shows the backdrop (dark blue).
;
; The byte at 0x1FFF of the image selects what happens next:
;   0     display on, frame interrupt off, then a tight loop: a still picture.
;   other display on, frame interrupt on; the NMI handler counts frames at
;         0x6000 while the main loop acknowledges the frame flag and keeps
;         rewriting the backdrop colour and the first tone's attenuation, so
;         the picture depends on exactly when each line ends.

        org 0
        jp start

        ds 0x66 - $, 0
nmi:    push af
        ld a, (0x6000)
        inc a
        ld (0x6000), a
        pop af
        retn

start:  ld sp, 0x6400
        ld hl, vdp_regs
        ld c, 0x80
set_reg:
        ld a, (hl)
        out (0xBF), a
        ld a, c
        out (0xBF), a
        inc hl
        inc c
        ld a, c
        cp 0x88
        jr nz, set_reg

        ld de, 0x0008           ; pattern of character 1: solid
        call vdp_write_addr
        ld b, 8
        ld a, 0xFF
solid:  out (0xBE), a
        djnz solid

        ld de, 0x2000           ; colours of characters 0-7: white on transparent
        call vdp_write_addr
        ld a, 0xF0
        out (0xBE), a

        ld de, 0x1800 + 5 * 32 + 7
        call vdp_write_addr
        ld a, 1
        out (0xBE), a

        ld de, 0x1B00           ; no sprites
        call vdp_write_addr
        ld a, 0xD0
        out (0xBE), a

        ld a, (0x1FFF)
        or a
        jr nz, animate
        ld a, 0xC0              ; 16K, display on
        out (0xBF), a
        ld a, 0x81
        out (0xBF), a
still:  jr still

animate:
        ld a, 0xE0              ; 16K, display on, frame interrupt on
        out (0xBF), a
        ld a, 0x81
        out (0xBF), a
        ld b, 0
loop:   in a, (0xBF)            ; acknowledge the frame flag
        ld a, (0x6000)
        add a, b
        and 0x0F
        out (0xBF), a           ; backdrop
        ld a, 0x87
        out (0xBF), a
        ld a, b
        and 0x0F
        or 0x90                 ; tone 0 attenuation
        out (0xFF), a
        inc b
        jr loop

vdp_write_addr:
        ld a, e
        out (0xBF), a
        ld a, d
        or 0x40
        out (0xBF), a
        ret

vdp_regs:
        db 0x00, 0x80, 0x06, 0x80, 0x00, 0x36, 0x07, 0x04
