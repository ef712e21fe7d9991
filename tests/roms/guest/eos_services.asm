; Calls the EOS services with no peripheral on the bus and keeps what each
; returns: A and F of call n at results + 2n (A first). Started with EOS in
; place (the word processor's memory map); the test looks at the results.
    include "../../../roms/eos_entries.inc"

results:    equ 0x9800
iy_dcb8:    equ 0x9880      ; IY from GET_DCB_ADDR (device 8)
iy_pcb:     equ 0x9882      ; IY from GET_PCB_ADDR
word:       equ 0x9884      ; ADD816 works on it
nibbles:    equ 0x9886      ; DECLSN works on it
pcb_moved:  equ 0x9888      ; EOS's PCB address after RELOC_PCB
pcb_back:   equ 0x988A      ; and after HARD_RESET_NET
nibble_flags: equ 0x988C    ; F after DECLSN
active:     equ 0x988E      ; SCAN_ACTIVE's device bits
sprite_back: equ 0x9890     ; 4 bytes read back by GET_VRAM
phase:      equ 0x98FF      ; 11h: waiting in RD_KBD; 5Ah: finished
buffer:     equ 0x9C00

    org 0x9000

start:
    ld ix, results
    ; 0: READ_BLOCK, disk drive 1
    ld a, EOS_DEV_DISK1
    ld bc, 0
    ld de, 0
    ld hl, buffer
    call READ_BLOCK
    call keep
    ; 1: WRITE_BLOCK, disk drive 1
    ld a, EOS_DEV_DISK1
    ld bc, 0
    ld de, 5
    ld hl, buffer
    call WRITE_BLOCK
    call keep
    ; 2: RD_1_BLOCK, data pack
    ld a, EOS_DEV_DATAPACK
    ld bc, 0
    ld de, 0
    ld hl, buffer
    call RD_1_BLOCK
    call keep
    ; 3: READ_BLOCK, a device without a DCB (12)
    ld a, 12
    ld bc, 0
    ld de, 0
    ld hl, buffer
    call READ_BLOCK
    call keep
    ; 4: REQUEST_STATUS, disk drive 1
    ld a, EOS_DEV_DISK1
    call REQUEST_STATUS
    call keep
    ; 5: REQ_KBD_STAT
    call REQ_KBD_STAT
    call keep
    ; 6: PR_CH
    ld a, 'A'
    call PR_CH
    call keep
    ; 7: PR_BUFF
    ld hl, text
    call PR_BUFF
    call keep
    ; 8: START_RD_1_BLOCK, disk drive 1
    ld a, EOS_DEV_DISK1
    ld bc, 0
    ld de, 1
    ld hl, buffer
    call START_RD_1_BLOCK
    call keep
    ; 9: END_RD_1_BLOCK until the request is over
end_wait:
    ld a, EOS_DEV_DISK1
    call END_RD_1_BLOCK
    push af
    cp 0x80
    jr nc, end_over
    pop af
    jr end_wait
end_over:
    pop af
    call keep
    ; 10: OPEN_FILE while the file manager has no buffer (the word
    ; processor gave it one; FMGR_INIT with HL = 0 takes it away)
    ld de, 0
    ld hl, 0
    call FMGR_INIT
    ld a, EOS_DEV_DISK1
    ld b, 1
    ld hl, text
    call OPEN_FILE
    call keep
    ; 11: a slot of unknown purpose
    call EOS_FC57
    call keep
    ; 12: SYNC
    call SYNC
    call keep
    ; 13: SOFT_RES_DEV, disk drive 2
    ld a, 5
    call SOFT_RES_DEV
    call keep
    ; 14: GET_DCB_ADDR, data pack
    ld a, EOS_DEV_DATAPACK
    call GET_DCB_ADDR
    call keep
    ld (iy_dcb8), iy
    ; 15: GET_PCB_ADDR
    call GET_PCB_ADDR
    call keep
    ld (iy_pcb), iy
    ; 16: END_RD_KBD with no key typed
    call END_RD_KBD
    call keep
    ; ADD816: 0100h + (-2)
    ld hl, 0x0100
    ld (word), hl
    ld hl, word
    ld a, -2
    call ADD816
    ; DECLSN on 30h: the low nibble goes below 0
    ld a, 0x30
    ld (nibbles), a
    ld hl, nibbles
    call DECLSN
    push af
    pop bc
    ld a, c
    ld (nibble_flags), a
    ; SCAN_ACTIVE: only the keyboard answers
    call SCAN_ACTIVE
    ld hl, (0xFD90)
    ld (active), hl
    ; PUT_VRAM: sprite attribute entry 1 of a table at 1B00h, then GET_VRAM
    ld a, 0
    ld hl, 0x1B00
    call INIT_TABLE
    ld a, 0
    ld de, 1
    ld hl, sprite
    ld iy, 1
    call PUT_VRAM
    ld a, 0
    ld de, 1
    ld hl, sprite_back
    ld iy, 1
    call GET_VRAM
    ; 17: RELOC_PCB to A000h
    ld hl, 0xA000
    call RELOC_PCB
    call keep
    ; 18: REQ_KBD_STAT, answered at the new place
    call REQ_KBD_STAT
    call keep
    ld hl, (0xFD70)
    ld (pcb_moved), hl
    ; 19: HARD_RESET_NET: the bus looks at FEC0h again, and so does EOS
    call HARD_RESET_NET
    call keep
    ; 20: REQ_KBD_STAT, answered there
    call REQ_KBD_STAT
    call keep
    ld hl, (0xFD70)
    ld (pcb_back), hl
    ; 21: RD_KBD waits for a key
    ld a, 0x11
    ld (phase), a
    call RD_KBD
    call keep
    ld a, 0x5A
    ld (phase), a
done:
    jr done

; keep: A and F of the last call into the results.
keep:
    push af
    pop bc
    ld (ix+0), b
    ld (ix+1), c
    inc ix
    inc ix
    ret

text:   db "HI", 0
sprite: db 0x11, 0x22, 0x33, 0x44
