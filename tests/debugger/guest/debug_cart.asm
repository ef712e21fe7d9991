; ColecoVision cartridge for the debugger's run-control tests.
;
; Graphics I with the display and the frame interrupt on. The NMI handler
; counts frames at FRAMES. The main loop calls a short routine (which calls
; another), calls one that waits two frames, halts until the next NMI, copies
; 16 bytes with LDIR, reads and bumps a counter, writes the backdrop colour
; from it (so the picture depends on exactly when each line ends), reads
; the first routine's code as data and reads a controller port.
VDPDATA: equ 0xBE
VDPCTRL: equ 0xBF
SOUND:   equ 0xFF
PAD:     equ 0xFC
FRAMES:  equ 0x7000
COUNT:   equ 0x7002
PEEK:    equ 0x7004
BUF:     equ 0x7100

        org 0x8000
        db 0x55, 0xAA
        dw 0, 0, 0, 0
        dw start
        ds 0x8021 - $, 0xC9     ; RST vectors: return at once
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
        ld hl, 0
        ld (FRAMES), hl
        ld (COUNT), hl
        ld a, 0x9F
        out (SOUND), a
        jp main

nmi:    push af
        push hl
        ld hl, (FRAMES)
        inc hl
        ld (FRAMES), hl
        in a, (VDPCTRL)
        pop hl
        pop af
        retn

vdpregs: db 0x00, 0xE0, 0x06, 0x80, 0x00, 0x36, 0x07, 0x04
pattern: db 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88
         db 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x0F

        ds 0x8100 - $, 0
main:   call work
after_work:
        call slow
after_slow:
        halt
after_halt:
        ld hl, pattern
        ld de, BUF
        ld bc, 16
copy:   ldir
after_copy:
        ld hl, (COUNT)
bump:   inc hl
        ld (COUNT), hl
        ld a, l
        and 0x0F
        out (VDPCTRL), a
        ld a, 0x87
backdrop:
        out (VDPCTRL), a
        ld a, (work)
        ld (PEEK), a
        in a, (PAD)
pad_read:
        ld a, 0x90
        out (SOUND), a
        jr main

        ds 0x8200 - $, 0
work:   push bc
        ld b, 20
work_loop:
        djnz work_loop
        call inner
after_inner:
        pop bc
        ret

inner:  ld a, (FRAMES)
        ret

; Returns once two more frames have begun.
slow:   ld a, (FRAMES)
        ld b, a
slow_loop:
        ld a, (FRAMES)
        sub b
        cp 2
        jr c, slow_loop
        ret
