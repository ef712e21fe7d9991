; Moves the bus's PCB to an empty one behind EOS's back, so nothing serves
; EOS's DCBs any more, then asks for a block: READ_BLOCK must give up.
    include "../../../roms/eos_entries.inc"

pcb:        equ 0xFEC0
empty_pcb:  equ 0x9400
result:     equ 0x97F0      ; A, F of READ_BLOCK
phase:      equ 0x97FF      ; 5Ah when READ_BLOCK has returned

    org 0x9000

start:
    xor a
    ld (empty_pcb), a
    ld (empty_pcb + 3), a
    ld hl, empty_pcb
    ld (pcb + 1), hl
    ld a, 3
    ld (pcb), a
moved:
    ld a, (pcb)
    cp 0x83
    jr nz, moved
    ld a, EOS_DEV_DISK1
    ld bc, 0
    ld de, 0
    ld hl, 0x9800
    call READ_BLOCK
    push af
    pop bc
    ld a, b
    ld (result), a
    ld a, c
    ld (result + 1), a
    ld a, 0x5A
    ld (phase), a
done:
    jr done
