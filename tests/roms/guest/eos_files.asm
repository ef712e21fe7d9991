; The EOS file manager against two media: disk drive 1 holds a blank medium
; as Tolvane formats it (three directory blocks), disk drive 2 a 40-block
; medium this program gives a one-block directory. Call n keeps A and F at
; results + 2n (A first); the test reads them, the data read back and the
; media afterwards.
    include "../../../roms/eos_entries.inc"

D1:         equ 4
D2:         equ 5
results:    equ 0x9800
counts:     equ 0x98C0      ; BC after the transfers, in their order (words)
made:       equ 0x98F0      ; files made on disk drive 2 before it was full
check_mode: equ 0x98F2      ; B from CHECK_FCB
count_ptr:  equ 0x98F4
result_ptr: equ 0x98F6      ; IX of the results while IX is an FCB
fcb_seen:   equ 0x98F8      ; IX after MODE_CHECK
fcb_addr:   equ 0x98FA      ; the FCB CHECK_FCB gave
phase:      equ 0x98FF      ; 5Ah: finished
query_memo: equ 0x9900      ; 26 bytes: the entry QUERY_FILE gave
query_left: equ 0x9920      ; 26 bytes: FILE_QUERY of "BLOCKS LEFT"
fm_buffer:  equ 0xA000      ; the file manager's block buffer
pattern:    equ 0xB000      ; 4500 bytes written
readback:   equ 0xC400      ; what READ_FILE gave (3072 bytes and more)
appended:   equ 0xD800      ; ABCDEF read back

    org 0x9000

start:
    ld ix, results
    ld hl, counts
    ld (count_ptr), hl
    call make_pattern
    ; 0: MAKE_FILE with no block buffer (7): the word processor gave EOS
    ; one, FMGR_INIT with HL = 0 takes it away
    ld de, 0
    ld hl, 0
    call FMGR_INIT
    ld a, D1
    ld bc, 0
    ld de, 10
    ld hl, n_letter
    call MAKE_FILE
    call keep
    ; 1: FMGR_INIT, EOS's own FCBs and our buffer
    ld de, 0
    ld hl, fm_buffer
    call FMGR_INIT
    call keep
    ; 2: MAKE_FILE "LETTER", 2500 bytes: 3 blocks
    ld a, D1
    ld bc, 0
    ld de, 2500
    ld hl, n_letter
    call MAKE_FILE
    call keep
    ; 3: the same name in other letters: taken (6)
    ld a, D1
    ld bc, 0
    ld de, 10
    ld hl, n_letter_lower
    call MAKE_FILE
    call keep
    ; 4: OPEN_FILE for writing -> file 1
    ld a, D1
    ld b, 2
    ld hl, n_letter
    call OPEN_FILE
    call keep
    ; 5: WRITE_FILE 2500 bytes
    ld a, 1
    ld bc, 2500
    ld hl, pattern
    call WRITE_FILE
    call keep_bc
    ; 6: WRITE_FILE 2000 more: only 572 fit (11)
    ld a, 1
    ld bc, 2000
    ld hl, pattern + 2500
    call WRITE_FILE
    call keep_bc
    ; 7: CLOSE_FILE
    ld a, 1
    call CLOSE_FILE
    call keep
    ; 8: CLOSE_FILE again: not open (9)
    ld a, 1
    call CLOSE_FILE
    call keep
    ; 9: OPEN_FILE for reading, the name in other letters -> file 1
    ld a, D1
    ld b, 1
    ld hl, n_letter_lower
    call OPEN_FILE
    call keep
    ; 10: READ_FILE 1000 bytes
    ld a, 1
    ld bc, 1000
    ld hl, readback
    call READ_FILE
    call keep_bc
    ; 11: READ_FILE 4000 more: the file ends after 2072 (10)
    ld a, 1
    ld bc, 4000
    ld hl, readback + 1000
    call READ_FILE
    call keep_bc
    ; 12: CHECK_FCB finds the open file
    ld hl, n_letter
    call CHECK_FCB
    push af
    ld a, b
    ld (check_mode), a
    pop af
    call keep
    ld (result_ptr), ix
    ; 13: MODE_CHECK of that FCB: reading too goes (0), 14: writing not (8)
    ld (fcb_addr), hl
    ld ix, (fcb_addr)
    ld hl, n_letter_lower
    ld b, 1
    call MODE_CHECK
    call keep_ix
    ld ix, (fcb_addr)
    ld hl, n_letter
    ld b, 2
    call MODE_CHECK
    call keep_ix
    ld ix, (result_ptr)
    ; 15: OPEN_FILE for writing while it is open for reading (8)
    ld a, D1
    ld b, 2
    ld hl, n_letter
    call OPEN_FILE
    call keep
    ; 14: DELETE_FILE while it is open (16)
    ld a, D1
    ld hl, n_letter
    call DELETE_FILE
    call keep
    ; 15: CLOSE_FILE
    ld a, 1
    call CLOSE_FILE
    call keep
    ; 16: MAKE_FILE "NOTES", 3000 bytes: 3 blocks
    ld a, D1
    ld bc, 0
    ld de, 3000
    ld hl, n_notes
    call MAKE_FILE
    call keep
    ; 17: OPEN_FILE, WRITE_FILE "HELLO", CLOSE_FILE
    ld a, D1
    ld b, 2
    ld hl, n_notes
    call OPEN_FILE
    ld a, 1
    ld bc, 5
    ld hl, t_hello
    call WRITE_FILE
    ld a, 1
    call CLOSE_FILE
    call keep
    ; 18: RENAME_FILE "NOTES" -> "MEMO"
    ld a, D1
    ld de, n_notes
    ld hl, n_memo
    call RENAME_FILE
    call keep
    ; 19: RENAME_FILE "MEMO" -> "LETTER": taken (6)
    ld a, D1
    ld de, n_memo
    ld hl, n_letter
    call RENAME_FILE
    call keep
    ; 20: RENAME_FILE of a file that is not there (5)
    ld a, D1
    ld de, n_none
    ld hl, n_memo
    call RENAME_FILE
    call keep
    ; 21: QUERY_FILE "MEMO"
    ld a, D1
    ld de, n_memo
    ld hl, query_memo
    call QUERY_FILE
    call keep
    ; 22: DELETE_FILE "LETTER": its entry keeps its 3 blocks
    ld a, D1
    ld hl, n_letter
    call DELETE_FILE
    call keep
    ; 23: DELETE_FILE again (5)
    ld a, D1
    ld hl, n_letter
    call DELETE_FILE
    call keep
    ; 24: OPEN_FILE the deleted file (5)
    ld a, D1
    ld b, 1
    ld hl, n_letter
    call OPEN_FILE
    call keep
    ; 25: MAKE_FILE "REUSED", 1024 bytes: in LETTER's old entry and blocks
    ld a, D1
    ld bc, 0
    ld de, 1024
    ld hl, n_reused
    call MAKE_FILE
    call keep
    ; 26: TRIM_FILE "MEMO": 2 of its 3 blocks back to the free space
    ld a, D1
    ld de, n_memo
    call TRIM_FILE
    call keep
    ; 27: DELETE_FILE "MEMO": the last file, its block back as well
    ld a, D1
    ld hl, n_memo
    call DELETE_FILE
    call keep
    ; 28: FILE_QUERY "BLOCKS LEFT"
    ld a, D1
    ld de, n_left
    ld hl, query_left
    call FILE_QUERY
    call keep
    ; 29: READ_FILE of a file number never opened (9)
    ld a, 3
    ld bc, 10
    ld hl, readback
    call READ_FILE
    call keep_bc
    ; 30: "ABC" written, then "DEF" appended (mode 3), read back
    ld a, D1
    ld b, 2
    ld hl, n_reused
    call OPEN_FILE
    ld bc, 3
    ld hl, t_abc
    call WRITE_FILE
    ld a, 1
    call CLOSE_FILE
    ld a, D1
    ld b, 3
    ld hl, n_reused
    call OPEN_FILE
    ld bc, 3
    ld hl, t_abc + 3
    call WRITE_FILE
    ld a, 1
    call CLOSE_FILE
    ld a, D1
    ld b, 1
    ld hl, n_reused
    call OPEN_FILE
    ld bc, 100
    ld hl, appended
    call READ_FILE
    call keep_bc
    ; 31: RESET_FILE, and the first byte again
    ld a, 1
    call RESET_FILE
    ld a, 1
    ld bc, 1
    ld hl, appended + 16
    call READ_FILE
    call keep_bc
    ld a, 1
    call CLOSE_FILE
    ; 32: SET_FILE locks "REUSED"
    ld a, D1
    ld de, n_reused
    ld hl, query_memo
    call QUERY_FILE
    ld hl, query_memo + 12
    set 7, (hl)
    ld a, D1
    ld de, n_reused
    ld hl, query_memo
    call SET_FILE
    call keep
    ; 33: a locked file is not deleted (16), 34: renamed (15), 35: opened
    ; for writing (8)
    ld a, D1
    ld hl, n_reused
    call DELETE_FILE
    call keep
    ld a, D1
    ld de, n_reused
    ld hl, n_memo
    call RENAME_FILE
    call keep
    ld a, D1
    ld b, 2
    ld hl, n_reused
    call OPEN_FILE
    call keep
    ; 36: a bad name (17), 37: a bad mode (17)
    ld a, D1
    ld bc, 0
    ld de, 10
    ld hl, n_bad
    call MAKE_FILE
    call keep
    ld a, D1
    ld b, 4
    ld hl, n_reused
    call OPEN_FILE
    call keep
    ; 38: a medium without a directory (24)
    ld a, D2
    ld bc, 0
    ld de, 10
    ld hl, n_memo
    call MAKE_FILE
    call keep
    ; 39: INIT_TAPE_DIR on disk drive 2: one directory block, 40 blocks
    ld a, D2
    ld c, 1
    ld de, 40
    ld hl, n_small
    call INIT_TAPE_DIR
    call keep
    ; 40: one-block files until MAKE_FILE fails: the directory is full (12)
    ld hl, 0
    ld (made), hl
fill_loop:
    ld a, D2
    ld bc, 0
    ld de, 1
    ld hl, n_numbered
    call MAKE_FILE
    jr c, fill_done
    ld hl, (made)
    inc hl
    ld (made), hl
    call next_number
    jr fill_loop
fill_done:
    call keep
    ; 41: the last file deleted: 2 blocks free; 42: a 5-block file does not
    ; fit (13); 43: a 2-block file does
    call prev_number
    ld a, D2
    ld hl, n_numbered
    call DELETE_FILE
    call keep
    ld a, D2
    ld bc, 0
    ld de, 5000
    ld hl, n_memo
    call MAKE_FILE
    call keep
    ld a, D2
    ld bc, 0
    ld de, 2048
    ld hl, n_memo
    call MAKE_FILE
    call keep
    ld a, 0x5A
    ld (phase), a
idle:
    jr idle

; keep_ix: keep, after MODE_CHECK took IX for the FCB (which it keeps).
keep_ix:
    push af
    push ix
    pop hl
    ld (fcb_seen), hl
    ld ix, (result_ptr)
    pop af
    call keep
    ld (result_ptr), ix
    ret

; keep: A and F of the call at IX, IX moves on. keep_bc: also BC at the
; next count (EOS leaves IY at a DCB, so the place is kept in memory).
keep_bc:
    ld hl, (count_ptr)
    ld (hl), c
    inc hl
    ld (hl), b
    inc hl
    ld (count_ptr), hl
keep:
    push af
    pop de
    ld (ix+0), d
    ld (ix+1), e
    inc ix
    inc ix
    ret

; make_pattern: 4500 bytes of (n * 7 + n / 256) at pattern.
make_pattern:
    ld hl, pattern
    ld bc, 0
mp_loop:
    ld a, c
    add a, a
    add a, a
    add a, a
    sub c
    add a, b
    ld (hl), a
    inc hl
    inc bc
    ld a, b
    cp 4500 >> 8
    jr nz, mp_loop
    ld a, c
    cp 4500 & 0xFF
    jr nz, mp_loop
    ret

; next_number, prev_number: the two digits of n_numbered up or down.
next_number:
    ld hl, n_numbered + 2
    inc (hl)
    ld a, (hl)
    cp '9' + 1
    ret nz
    ld (hl), '0'
    dec hl
    inc (hl)
    ret
prev_number:
    ld hl, n_numbered + 2
    dec (hl)
    ld a, (hl)
    cp '0' - 1
    ret nz
    ld (hl), '9'
    dec hl
    dec (hl)
    ret

n_letter:       db "LETTER", 3
n_letter_lower: db "Letter", 3
n_notes:        db "NOTES", 3
n_memo:         db "MEMO", 3
n_none:         db "NOPE", 3
n_reused:       db "REUSED", 3
n_left:         db "BLOCKS LEFT", 3
n_bad:          db "TWELVE CHARS", 3
n_small:        db "SMALL", 3
n_numbered:     db "F00", 3
t_hello:        db "HELLO"
t_abc:          db "ABCDEF"
