; Benchmark cartridge: a sprite-heavy program. Graphics I background, 32
; magnified sprites of 16x16 pixels (32x32 on screen), with no end marker in
; the attribute table (as compiled BASIC programs leave it), spread so that
; most lines carry more than four (the fifth-sprite rule and collisions are
; exercised), all moving every frame. Each frame, after the NMI, the 128-byte
; attribute table is rewritten from a copy in RAM; then the program halts
; until the next frame.
; Runs on the stand-in system ROM of ../shared/bench (NMI forwarded to 0x8021).
FRAME:   equ 0x7000
SAT:     equ 0x7100             ; 128 bytes: Y, X, name, colour per sprite

    include "cart_start.inc"
        xor a                   ; background patterns at 0x0000
        out (VDPCTRL), a
        ld a, 0x40
        out (VDPCTRL), a
        ld hl, 0
        ld bc, 0x0800
pat:    ld a, l
        add a, h
        and 0x5A
        out (VDPDATA), a
        inc hl
        dec bc
        ld a, b
        or c
        jr nz, pat
        xor a                   ; colours at 0x2000
        out (VDPCTRL), a
        ld a, 0x60
        out (VDPCTRL), a
        ld b, 32
        ld a, 0x1E
col:    out (VDPDATA), a
        add a, 0x10
        djnz col
        xor a                   ; names at 0x1800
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
        xor a                   ; sprite patterns at 0x3800: 8 shapes of 32 bytes
        out (VDPCTRL), a
        ld a, 0x78
        out (VDPCTRL), a
        ld hl, 0
        ld b, 0
spat:   ld a, l
        rlca
        rlca
        or l
        xor 0x3C
        out (VDPDATA), a
        inc l
        djnz spat
        ld hl, SAT              ; 32 sprites: Y = 6k, X = 29k, name 4k, colour 2..15
        ld b, 32
        ld c, 0                 ; Y
        ld d, 0                 ; X
        ld e, 0                 ; name
init:   ld (hl), c
        inc hl
        ld (hl), d
        inc hl
        ld (hl), e
        inc hl
        ld a, b
        and 0x0F
        or 0x02
        ld (hl), a
        inc hl
        ld a, c
        add a, 6
        ld c, a
        ld a, d
        add a, 29
        ld d, a
        ld a, e
        add a, 4
        and 0x1F
        ld e, a
        djnz init
        ld hl, 0
        ld (FRAME), hl
        in a, (VDPCTRL)
        ld a, 0xE3              ; display on, frame interrupt on, 16x16 sprites magnified
        out (VDPCTRL), a
        ld a, 0x81
        out (VDPCTRL), a

main:   halt                    ; wait for the frame
        xor a                   ; write the attribute table at 0x1B00
        out (VDPCTRL), a
        ld a, 0x5B
        out (VDPCTRL), a
        ld hl, SAT
        ld bc, 0x80BE           ; 128 bytes to port 0xBE
        otir
        ld hl, SAT              ; move: Y + 1 (skipping the end marker 208), X + k
        ld b, 32
        ld e, 1
move:   ld a, (hl)
        inc a
        cp 0xD0
        jr nz, movey
        inc a
movey:  cp 0xC0                 ; keep Y in the visible area (below 192)
        jr c, movey2
        xor a
movey2: ld (hl), a
        inc hl
        ld a, (hl)
        add a, e
        ld (hl), a
        inc hl
        inc hl
        inc hl
        ld a, e
        xor 3
        ld e, a
        djnz move
        jr main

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
