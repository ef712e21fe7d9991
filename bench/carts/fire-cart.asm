; Benchmark cartridge for the key-to-picture latency: the whole screen is the
; backdrop, white (colour 15) while controller 1's left fire button is held and
; black (colour 1) otherwise. The controller is read once a frame in the NMI
; handler, as games do, and the backdrop register R7 written there; the
; picture after that frame interrupt shows the new colour.
; Runs on the system ROM (header 0x55 0xAA: straight to the start address, the
; frame interrupt forwarded to 0x8021).
JOYSIDE: equ 0xC0               ; a write selects the joystick and fire side
CTRL1:   equ 0xFC               ; controller 1: bit 6 low while left fire is held

    include "cart_start.inc"
        xor a                   ; all 16 KiB of video memory cleared: blank
        out (VDPCTRL), a        ; patterns in transparent colours, so every
        ld a, 0x40              ; pixel is the backdrop
        out (VDPCTRL), a
        ld bc, 0x4000
clear:  xor a
        out (VDPDATA), a
        dec bc
        ld a, b
        or c
        jr nz, clear
        xor a                   ; sprite attributes at 0x1B00: the end marker
        out (VDPCTRL), a
        ld a, 0x5B
        out (VDPCTRL), a
        ld a, 0xD0
        out (VDPDATA), a
        out (JOYSIDE), a
        in a, (VDPCTRL)
        ld a, 0xE0              ; display on, frame interrupt on
        out (VDPCTRL), a
        ld a, 0x81
        out (VDPCTRL), a
idle:   halt
        jr idle

nmi:    push af
        in a, (VDPCTRL)         ; acknowledge the frame interrupt
        out (JOYSIDE), a
        in a, (CTRL1)
        and 0x40
        ld a, 0x01              ; released: black
        jr nz, colour
        ld a, 0x0F              ; held: white
colour: out (VDPCTRL), a
        ld a, 0x87
        out (VDPCTRL), a
        pop af
        retn

vdpregs: db 0x00, 0x80, 0x06, 0x80, 0x00, 0x36, 0x07, 0x01
        ds 0x10000 - $, 0xFF
