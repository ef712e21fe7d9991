; A ColecoVision program (run as the OS7 image, Super Game Module on) that
; mixes what the processor's fast path on the machine's own bus handles apart
; from the plain steps: R read and written, DD/FD prefixes and chains of them,
; block moves and block I/O, port writes that are time-stamped (sound chips)
; or raise the frame interrupt (video control), memory remapped by a port,
; EI and DI, HALT plain and prefixed, and code and data in the cartridge
; window (a handler's, when the test installs one).
;
; RAM: 0x6000 NMI count, 0x6002 R seen by the NMI, 0x6003 pass count,
; 0x6004-0x6005 R samples, 0x6100-0x62FF work area.

count:  equ 0x6000
nmi_r:  equ 0x6002
pass:   equ 0x6003
rlog:   equ 0x6004
work:   equ 0x6100

        org 0
        jp start

        ds 0x38 - $, 0
        inc sp                  ; RST 38h: a call into an empty cartridge window
        inc sp                  ; runs 0xFF; drop its return address and
        ret                     ; return to the caller

        ds 0x66 - $, 0
nmi:    push af
        push hl
        in a, (0xBF)            ; acknowledge the frame flag
        ld hl, (count)
        inc hl
        ld (count), hl
        ld a, r
        ld (nmi_r), a
        pop hl
        pop af
        retn

start:  ld sp, 0x6400
        ld hl, vdp_setup        ; registers by block output: value, 0x80 + register
        ld b, vdp_setup_end - vdp_setup
        ld c, 0xBF
        otir

main:   ld hl, pass
        inc (hl)

        ld a, r                 ; R read, written with bit 7 set, read again
        ld (rlog), a
        or 0x80
        ld r, a
        ld a, r
        ld (rlog + 1), a

        ld ix, work             ; indexed work, a prefix chain, DD CB forms
        ld iy, work + 0x40
        ld b, 12
index:  ld a, (ix + 1)
        add a, (iy + 2)
        ld (ix + 3), a
        inc (iy + 5)
        rlc (ix + 6)
        db 0xDD, 0xFD, 0xDD, 0x23   ; DD FD DD INC IX: the last prefix counts
        db 0xFD, 0x7D               ; LD A,IYL
        xor (iy + 7)
        ld (iy + 7), a
        djnz index

        ld hl, work             ; block move and search
        ld de, work + 0x80
        ld bc, 0x40
        ldir
        ld hl, work
        ld bc, 0x40
        ld a, (pass)
        cpir

        ld a, (pass)            ; video RAM by block output, then read back
        out (0xBF), a
        ld a, 0x58
        out (0xBF), a
        ld hl, work
        ld bc, 0x20BE
        otir
        xor a
        out (0xBF), a
        ld a, 0x18
        out (0xBF), a
        ld hl, work + 0xC0
        ld bc, 0x10BE
        inir

        ld a, (pass)            ; time-stamped writes: SN76489 and AY
        and 0x0F
        or 0x80
        out (0xFF), a
        ld c, 0xFF
        ld a, 0x92
        out (c), a
        ld a, 7
        out (0x50), a
        ld a, (pass)
        out (0x51), a
        db 0xDD, 0xD3, 0xFF     ; OUT (0xFF),A behind a DD prefix
        in a, (0xFC)
        ld (work + 0xF0), a

        ld a, 1                 ; the Super Game Module's RAM mapped in and out
        out (0x53), a
        ld a, (pass)
        ld (0x2000), a
        ld (0x5FFF), a
        xor a
        out (0x53), a
        ld a, (0x2000)
        ld (work + 0xF1), a

        ld hl, 0x8000           ; the cartridge window: read, written, called
        ld de, work + 0x100
        ld bc, 0x20
        ldir
        ld a, (pass)
        ld (0xFFC0), a
        call 0x8010
        ld (work + 0xF2), a

        ld a, 0xC2              ; frame interrupt off for a while (every fourth
        out (0xBF), a           ; pass longer than a frame); switched back on
        ld a, 0x81              ; with the frame flag up, the control write
        out (0xBF), a           ; itself raises the NMI
        ld bc, 20
        ld a, (pass)
        and 3
        jr nz, spin
        ld bc, 2400
spin:   dec bc
        ld a, b
        or c
        jr nz, spin
        ld a, 0xE2
        out (0xBF), a
        ld a, 0x81
        out (0xBF), a

        ei
        nop
        di

        ld a, (pass)            ; every eighth pass waits for the frame interrupt
        and 7
        jr nz, again
        ld a, (pass)
        and 8
        jr z, plain_halt
        db 0xDD, 0x76           ; HALT behind a DD prefix
        jr again
plain_halt:
        halt
again:  jp main

vdp_setup:
        db 0x00, 0x80, 0xE2, 0x81, 0x06, 0x82, 0x80, 0x83
        db 0x00, 0x84, 0x36, 0x85, 0x07, 0x86, 0x04, 0x87
vdp_setup_end:
