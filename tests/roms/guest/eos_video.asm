; Calls EOS's video and controller group (OS7's own routines) the way
; programs do, and keeps what it can see in RAM; the test looks at VRAM and
; at the results. Started with EOS in place (the word processor's map).
    include "../../../roms/eos_entries.inc"

offset:     equ 0x9800      ; DE from CALC_OFFSET
pad_area:   equ 0x9810      ; 10 bytes from POLLER (both controllers)
pad_one:    equ 0x9820      ; 10 bytes from POLLER asked for controller 1
regs_kept:  equ 0x9830      ; BC, DE, HL after POLLER
local_spr:  equ 0x9840      ; 2 local sprite entries
order:      equ 0x9848      ; their order: 1, 0
phase:      equ 0x98FF      ; 5Ah: finished

    org 0x9000

start:
    ld b, 0                     ; Graphics I, patterns at 0, names at 1800h,
    ld c, 0                     ; sprite attributes at 1B00h
    call WRITE_REGISTER
    ld a, 3
    ld hl, 0x0000
    call INIT_TABLE
    ld a, 2
    ld hl, 0x1800
    call INIT_TABLE
    ld a, 0
    ld hl, 0x1B00
    call INIT_TABLE
    call PUT_ASCII              ; FD17h: the whole character set
    ld bc, 2                    ; FD38h: "AB" at patterns 80h-81h
    ld de, 0x0400
    ld hl, 0x41
    call LOAD_ASCII
    ld d, 3
    ld e, 7
    call CALC_OFFSET
    ld (offset), de
    ld a, 2
    ld de, local_spr
    ld hl, order
    call WR_SPR_ATTRIBUTE
    ld a, 0xD0                  ; the VDP address is left after the entries
    out (0xBE), a
    ld ix, pad_area
    ld a, 3
    ld bc, 0x1234
    ld de, 0x5678
    ld hl, 0x9ABC
    call POLLER
    ld (regs_kept), bc
    ld (regs_kept + 2), de
    ld (regs_kept + 4), hl
    ld ix, pad_one
    ld a, 1
    call POLLER
    ld a, 0x5A
    ld (phase), a
idle:
    jr idle

    ds local_spr - $, 0
    db 10, 20, 0x41, 0x0F
    db 30, 40, 0x42, 0x06
    db 1, 0
