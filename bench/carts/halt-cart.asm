; Benchmark cartridge: a program that waits in HALT. It sets up a Graphics I
; screen with a few lines of text-like tiles, switches the display and the
; frame interrupt on, and then halts; the NMI handler acknowledges the frame
; and counts it. Between frames the processor does nothing but its halted
; refresh cycles, so the machine's cost should be little more than its lines.
; Runs on the stand-in system ROM of ../shared/bench (NMI forwarded to 0x8021).
FRAME:   equ 0x7000

    include "cart_start.inc"
        xor a                   ; patterns at 0x0000: 2 KiB of a bit mix
        out (VDPCTRL), a
        ld a, 0x40
        out (VDPCTRL), a
        ld hl, 0
        ld bc, 0x0800
pat:    ld a, l
        rrca
        xor h
        and l
        out (VDPDATA), a
        inc hl
        dec bc
        ld a, b
        or c
        jr nz, pat
        xor a                   ; colours at 0x2000: 32 bytes
        out (VDPCTRL), a
        ld a, 0x60
        out (VDPCTRL), a
        ld b, 32
        ld a, 0xF4
col:    out (VDPDATA), a
        djnz col
        xor a                   ; names at 0x1800: 0, 1, 2, ... (768 bytes)
        out (VDPCTRL), a
        ld a, 0x58
        out (VDPCTRL), a
        ld bc, 768
        ld e, 0
name:   ld a, e
        out (VDPDATA), a
        inc e
        dec bc
        ld a, b
        or c
        jr nz, name
        xor a                   ; sprite attributes at 0x1B00: the end marker
        out (VDPCTRL), a
        ld a, 0x5B
        out (VDPCTRL), a
        ld a, 0xD0
        out (VDPDATA), a
        ld hl, 0
        ld (FRAME), hl
        in a, (VDPCTRL)
        ld a, 0xE0              ; display on, frame interrupt on
        out (VDPCTRL), a
        ld a, 0x81
        out (VDPCTRL), a
idle:   halt
        jr idle

nmi:    push af
        push hl
        in a, (VDPCTRL)         ; acknowledge the frame interrupt
        ld hl, (FRAME)
        inc hl
        ld (FRAME), hl
        pop hl
        pop af
        retn

vdpregs: db 0x00, 0x80, 0x06, 0x80, 0x00, 0x36, 0x07, 0x04
        ds 0x10000 - $, 0xFF
