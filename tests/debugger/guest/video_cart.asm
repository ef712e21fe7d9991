; ColecoVision cartridge for the video inspection tests.
;
; Graphics I with the display and the frame interrupt on: every name-table
; entry holds tile 1, whose pattern rows are $F0 in white on dark blue, and
; sprite 0 (an 8x8 block in medium red) sits at y=49 x=100; sprite 1 ends the
; list. The main loop waits for each frame and writes a new value into the
; first pattern row of tile 1 at $0008.
VDPDATA: equ 0xBE
VDPCTRL: equ 0xBF
COUNT:   equ 0x7000

        org 0x8000
        db 0x55, 0xAA
        dw 0, 0, 0, 0
        dw start
        ds 0x8021 - $, 0xC9
        jp nmi

start:  di
        ld sp, 0x7400
        in a, (VDPCTRL)
        ld hl, vdpregs
        ld bc, 0x0880
regs:   ld a, (hl)
        out (VDPCTRL), a
        ld a, c
        out (VDPCTRL), a
        inc hl
        inc c
        djnz regs
        ld hl, 0x0008           ; pattern of tile 1
        ld bc, 8
        ld e, 0xF0
        call fill
        ld hl, 0x2000           ; colour table
        ld bc, 32
        ld e, 0xF4
        call fill
        ld hl, 0x1800           ; name table
        ld bc, 768
        ld e, 1
        call fill
        ld hl, 0x3800           ; sprite pattern 0
        ld bc, 8
        ld e, 0xFF
        call fill
        ld hl, 0x1B00           ; sprite attributes
        call setaddr
        ld hl, sprites
        ld b, 5
sat:    ld a, (hl)
        out (VDPDATA), a
        inc hl
        djnz sat
        xor a
        ld (COUNT), a
        ld a, 0xE0              ; display on, frame interrupt on
        out (VDPCTRL), a
        ld a, 0x81
        out (VDPCTRL), a

main:   halt
        ld hl, 0x0008
        call setaddr
        ld a, (COUNT)
        inc a
        ld (COUNT), a
patwrite:
        out (VDPDATA), a
        jr main

nmi:    push af
        in a, (VDPCTRL)
        pop af
        retn

; Write address HL.
setaddr:
        ld a, l
        out (VDPCTRL), a
        ld a, h
        or 0x40
        out (VDPCTRL), a
        ret

; Fill BC bytes at HL with E.
fill:   call setaddr
fill_loop:
        ld a, e
        out (VDPDATA), a
        dec bc
        ld a, b
        or c
        jr nz, fill_loop
        ret

vdpregs: db 0x00, 0x80, 0x06, 0x80, 0x00, 0x36, 0x07, 0x04
sprites: db 48, 100, 0, 0x08, 0xD0
