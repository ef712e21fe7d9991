; EOS file manager: named, contiguous files on a disk or data pack (included
; by eos.asm). The medium's layout is docs/eos-disk-format.md: block 0 boots,
; blocks 1..D are the directory of 26-byte entries (39 to a block), entry 0
; the volume, then the files, then the end marker "BLOCKS LEFT" that owns the
; free space after the last file.
;
; Names in memory are 1-11 characters 20h-7Eh ending in 03h (00h is taken as
; the end too); they are compared ignoring the case of A-Z.
;
; Every call keeps IX and SP and may change the other registers, except where
; it returns something in them. Success: A = 0, Z, carry clear. Failure:
; carry set, A = an EOS error or the AdamNet code of a failed transfer:
;    5 no such file           6 the name is taken       7 no FCB free / open
;    8 incompatible (open for writing elsewhere, or locked)
;    9 bad file number        10 end of file            11 the file is full
;   12 directory full        13 medium full             15 cannot rename
;   16 cannot delete         17 bad name, mode or value 24 no EOS directory
;
;   FMGR_INIT     DE = FCB table (FILES x FCB_SIZE bytes; 0: EOS's own at
;                 FF81h), HL = a 1 KiB block buffer in the caller's memory.
;                 Every file is closed (a pending block is written first).
;                 Until it is called with a buffer, every other file call
;                 fails with error 7 (and READ_FILE, WRITE_FILE give BC = 0).
;   INIT_TAPE_DIR A = device, C = directory blocks (1 or more), DE = blocks on
;                 the medium, HL = volume name: an empty directory
;                 (blocks 1..C; block 0 is left as it is)
;   MAKE_FILE     A = device, BC:DE = size in bytes (0 still takes a block),
;                 HL = name: a new empty file of that many blocks
;   OPEN_FILE     A = device, B = mode (1 read, 2 write from the start,
;                 3 write after the end), HL = name -> A = file number 1-4,
;                 Z, carry clear
;   READ_FILE     A = file number, BC = bytes, HL = buffer -> BC = bytes
;                 read; error 10 when the file ended first
;   WRITE_FILE    A = file number, BC = bytes, HL = data -> BC = bytes
;                 written; error 11 when the file's blocks ran out first
;   CLOSE_FILE    A = file number: pending data written; after writing, the
;                 entry gets the new length and today's date
;   RESET_FILE    A = file number: back to the start (writing: from nothing)
;   QUERY_FILE, FILE_QUERY  A = device, DE = name, HL = 26 bytes: the entry
;   SET_FILE      A = device, DE = name, HL = an entry: its lock bit (80h),
;                 used blocks, bytes in the last block and date are taken
;   RENAME_FILE   A = device, DE = old name, HL = new name
;   DELETE_FILE   A = device, HL = name
;   TRIM_FILE     A = device, DE = name: the blocks past the data go back to
;                 the free space (only for the last file before it)
;   SCAN_FOR_FILE A = device, HL = name -> BC = its entry number
;   CHECK_FCB     HL = name -> B = mode, HL = FCB of the open file of that
;                 name (error 7: none)
;   MODE_CHECK    HL = name, IX = FCB, B = mode wanted -> error 8 when that
;                 FCB has the file open and one of the two modes writes
;
; One block buffer serves the directory and the files. A block changed by
; WRITE_FILE stays there until the file moves on to another block, another
; call needs the buffer, or CLOSE_FILE; anything unchanged is read again at
; the next call, so a medium swapped between calls is never written from an
; old copy of its directory.

FILES:          equ 4
FCB_SIZE:       equ 31
ENTRY_SIZE:     equ 26
ENTRIES_PER_BLOCK: equ 39
NAME_END:       equ 0x03

; entry and FCB fields (an FCB starts with the entry's first 23 bytes)
E_ATTR:         equ 12
E_START:        equ 13          ; 4 bytes
E_ALLOC:        equ 17
E_USED:         equ 19
E_LAST:         equ 21          ; bytes used in the last block
E_DATE:         equ 23          ; year - 1900, month, day
F_DEV:          equ 23
F_MODE:         equ 24          ; 0 free, 1 read, 2 write, 3 append
F_CUR:          equ 25          ; the file's block the position is in
F_ENTRY:        equ 27          ; its directory entry number
F_POS:          equ 29          ; position in that block, 0-1024

AT_LOCKED:       equ 0x80
AT_FILE:         equ 0x40
AT_VOLUME:       equ 0x10
AT_END:          equ 0x08
AT_DELETED:      equ 0x04

ERR_NO_FILE:    equ 5
ERR_EXISTS:     equ 6
ERR_NO_FCB:     equ 7
ERR_CLASH:      equ 8
ERR_FILE_NUM:   equ 9
ERR_EOF:        equ 10
ERR_TOO_BIG:    equ 11
ERR_DIR_FULL:   equ 12
ERR_FULL:       equ 13
ERR_RENAME:     equ 15
ERR_DELETE:     equ 16
ERR_NO_DIR:     equ 24

FCB_DEFAULT:    equ 0xFF81      ; FILES x FCB_SIZE = 124 bytes

; variables
fm_fcbs:        equ 0xFDC8      ; FCB table
fm_buf:         equ 0xFDCA      ; block buffer, 0 = none given yet
buf_dev:        equ 0xFDCC      ; device of the block held, 0 = none
buf_block:      equ 0xFDCD      ; 4 bytes
buf_dirty:      equ 0xFDD1      ; 1: changed, not written yet
fm_dev:         equ 0xFDD2
fm_dir_blocks:  equ 0xFDD3      ; D, from the volume entry
fm_k:           equ 0xFDD5      ; entry number dir_goto went to
fm_idx:         equ 0xFDD7      ; its place in the block
fm_name:        equ 0xFDD8
fm_name2:       equ 0xFDDA
fm_need:        equ 0xFDDC      ; blocks (MAKE_FILE), medium size (INIT_TAPE_DIR)
fm_count:       equ 0xFDDE
fm_left:        equ 0xFDE0
fm_ptr:         equ 0xFDE2
fm_fcb:         equ 0xFDE4
fm_start:       equ 0xFDE6      ; 4 bytes
fm_alloc:       equ 0xFDEA
fm_found:       equ 0xFDEC
fm_mode:        equ 0xFDEE
fm_n:           equ 0xFD5F      ; bytes of this step of a transfer
fm_prev:        equ 0xFD61

; ------------------------------------------------------------ entry helper

; fm_enter: the first call of every file-manager entry. Saves the caller's IX
; (given back when the entry returns) and forgets a buffered block that holds
; no pending data. Keeps AF, BC, DE, HL. Without a buffer the entry returns
; error 7 at once.
fm_enter:
    push af
    ld a, (fm_buf + 1)
    or a
    jr z, fe_no_buffer
    pop af
    ex (sp), ix
    push hl
    ld hl, fm_leave
    ex (sp), hl
    push af
    ld a, (buf_dirty)
    or a
    jr nz, fe_keep
    ld (buf_dev), a
fe_keep:
    pop af
    jp (ix)
fm_leave:
    pop ix
    ret
fe_no_buffer:
    pop af
    pop af                      ; the entry's own code is skipped
    ld bc, 0
    ld a, ERR_NO_FCB
    scf
    ret

; ------------------------------------------------------------ block buffer

; buf_args: -> A = device, BC:DE = block, HL = buffer of the block held.
buf_args:
    ld de, (buf_block)
    ld bc, (buf_block + 2)
    ld hl, (fm_buf)
    ld a, (buf_dev)
    ret

; buf_flush: the held block to its medium when it changed. On failure the
; block is dropped (its data cannot be kept anywhere else). Keeps IX.
buf_flush:
    ld a, (buf_dirty)
    or a
    ret z
    call buf_args
    call write_block
    push af
    xor a
    ld (buf_dirty), a
    pop af
    ret nc
    push af
    xor a
    ld (buf_dev), a
    pop af
    ret

; buf_is: A = device, BC:DE = block -> Z when the buffer holds it. Keeps
; BC, DE, IX.
buf_is:
    ld hl, buf_dev
    cp (hl)
    ret nz
    inc hl
    ld a, e
    cp (hl)
    ret nz
    inc hl
    ld a, d
    cp (hl)
    ret nz
    inc hl
    ld a, c
    cp (hl)
    ret nz
    inc hl
    ld a, b
    cp (hl)
    ret

; buf_claim: A = device, BC:DE = block: the buffer is given to that block
; without reading it (the caller fills it). Keeps IX.
buf_claim:
    push af
    push bc
    push de
    call buf_flush
    pop de
    pop bc
    jr c, bc_fail
    pop af
    ld (buf_dev), a
    ld (buf_block), de
    ld (buf_block + 2), bc
    xor a
    ret
bc_fail:
    pop hl                      ; drop the device, keep the error
    ret

; buf_load: A = device, BC:DE = block -> the buffer holds it, read unless it
; is there already. Keeps IX.
buf_load:
    push af
    call buf_is
    jr z, bl_held
    pop af
    call buf_claim
    ret c
    call buf_args
    call read_block
    ret nc
    push af
    xor a
    ld (buf_dev), a
    pop af
    ret
bl_held:
    pop af
    xor a
    ret

buf_mark:
    ld a, 1
    ld (buf_dirty), a
    ret

; ------------------------------------------------------------ directory

; dir_open: A = device -> fm_dir_blocks from the volume entry; error 24 when
; block 1 does not start with one.
dir_open:
    ld (fm_dev), a
    ld bc, 0
    ld de, 1
    call buf_load
    ret c
    ld ix, (fm_buf)
    bit 4, (ix+E_ATTR)
    jp z, no_dir
    ld a, (ix+E_START)
    dec a
    or (ix+E_START+1)
    or (ix+E_START+2)
    or (ix+E_START+3)
    jp nz, no_dir
    ld l, (ix+E_ALLOC)
    ld h, (ix+E_ALLOC+1)
    ld a, h
    or l
    jp z, no_dir
    ld (fm_dir_blocks), hl
    xor a
    ret
no_dir:
    ld a, ERR_NO_DIR
    jp fail_code

; dir_goto: HL = entry number -> IX = the entry in the buffer, fm_k = HL.
; Error 24 when the directory has no such entry.
dir_goto:
    ld (fm_k), hl
    ld bc, 0
    ld de, ENTRIES_PER_BLOCK
dg_div:
    or a
    sbc hl, de
    jr c, dg_rem
    inc bc
    jr dg_div
dg_rem:
    add hl, de
    ld a, l
    ld (fm_idx), a
    ld hl, (fm_dir_blocks)
    scf
    sbc hl, bc                  ; D - 1 - block index
    jp c, no_dir
    inc bc
    ld d, b
    ld e, c
    ld bc, 0
    ld a, (fm_dev)
    call buf_load
    ret c
    ld ix, (fm_buf)
    ld a, (fm_idx)
    or a
    ret z
    ld b, a
    ld de, ENTRY_SIZE
dg_at:
    add ix, de
    djnz dg_at
    xor a
    ret

dir_next:
    ld hl, (fm_k)
    inc hl
    jr dir_goto

; dir_find: fm_name -> IX and fm_k at the live entry of that name. Error 5
; (with IX at the end marker) when there is none.
dir_find:
    ld hl, 0
    call dir_goto
df_loop:
    ret c
    bit 2, (ix+E_ATTR)
    jr nz, df_next
    call name_match
    ret z
    bit 3, (ix+E_ATTR)
    jr nz, df_none
df_next:
    call dir_next
    jr df_loop
df_none:
    ld a, ERR_NO_FILE
    jp fail_code

; find_file: A = device, fm_name -> IX, fm_k at that user file.
find_file:
    call dir_open
    ret c
    call dir_find
    ret c
    bit 6, (ix+E_ATTR)
    ret nz                      ; A = 0 from dir_find
    ld a, ERR_NO_FILE
    jp fail_code

; dir_write: the changed block to the medium -> A = 0 or the error.
dir_write:
    call buf_mark
    call buf_flush
    ret c
    xor a
    ret

; ------------------------------------------------------------ names

; name_char: A = a name byte -> A = 0 at the end mark, capitals for a-z.
name_char:
    cp NAME_END
    jr z, nch_end
    cp 'a'
    ret c
    cp 'z' + 1
    ret nc
    sub 0x20
    ret
nch_end:
    xor a
    ret

; name_match: fm_name against the entry (or FCB) at IX -> Z when equal.
name_match:
    ld hl, (fm_name)
    push ix
    pop de
    ld b, 12
nm_loop:
    ld a, (de)
    call name_char
    ld c, a
    ld a, (hl)
    call name_char
    cp c
    ret nz
    or a
    ret z
    inc hl
    inc de
    djnz nm_loop
    xor a
    ret

; name_check: HL = name -> carry and A = 17 unless it has 1-11 characters
; 20h-7Eh before its end. Keeps HL.
name_check:
    push hl
    ld b, 0
nck_loop:
    ld a, (hl)
    cp NAME_END
    jr z, nck_end
    or a
    jr z, nck_end
    cp 0x20
    jr c, nck_bad
    cp 0x7F
    jr nc, nck_bad
    inc hl
    inc b
    ld a, b
    cp 12
    jr c, nck_loop
nck_bad:
    pop hl
    ld a, ERR_RANGE
    jp fail_code
nck_end:
    pop hl
    ld a, b
    or a
    jr z, name_check_bad
    xor a
    ret
name_check_bad:
    ld a, ERR_RANGE
    jp fail_code

; name_put: HL = checked name -> its 12 bytes at IX: the characters, 03h,
; then zeros.
name_put:
    push ix
    pop de
    ld b, 12
np_loop:
    ld a, (hl)
    cp NAME_END
    jr z, np_end
    or a
    jr z, np_end
    ld (de), a
    inc hl
    inc de
    djnz np_loop
    ret
np_end:
    ld a, NAME_END
np_fill:
    ld (de), a
    inc de
    xor a
    djnz np_fill
    ret

; ------------------------------------------------------------ entries

; entry_clear: IX = entry: 26 zero bytes.
entry_clear:
    push ix
    pop hl
    ld b, ENTRY_SIZE
ec_loop:
    ld (hl), 0
    inc hl
    djnz ec_loop
    ret

; entry_date: today's date (from GET_DATE) into the entry at IX, or none.
entry_date:
    call get_date
    jr nc, ed_put
    ld bc, 0
    ld d, b
ed_put:
    ld (ix+E_DATE), d
    ld (ix+E_DATE+1), c
    ld (ix+E_DATE+2), b
    ret

; entry_new_file: IX = entry: fm_name, a user file with no data, today.
; Start and allocated blocks stay.
entry_new_file:
    ld hl, (fm_name)
    call name_put
    ld (ix+E_ATTR), AT_FILE
    xor a
    ld (ix+E_USED), a
    ld (ix+E_USED+1), a
    ld (ix+E_LAST), a
    ld (ix+E_LAST+1), a
    jp entry_date

; entry_end_marker: IX = entry: "BLOCKS LEFT" with no data and no date;
; start and allocated blocks stay.
entry_end_marker:
    ld hl, txt_blocks_left
    call name_put
    ld (ix+E_ATTR), AT_LOCKED | AT_END
    push ix
    pop hl
    ld de, E_USED
    add hl, de
    ld b, ENTRY_SIZE - E_USED
eem_zero:
    ld (hl), 0
    inc hl
    djnz eem_zero
    ret

txt_blocks_left:
    db "BLOCKS LEFT", NAME_END

; start_get: IX = entry -> fm_start = its start block.
start_get:
    push ix
    pop hl
    ld de, E_START
    add hl, de
    ld de, fm_start
    ld bc, 4
    ldir
    ret

; start_put: fm_start -> IX's start block.
start_put:
    push ix
    pop de
    ld hl, E_START
    add hl, de
    ex de, hl
    ld hl, fm_start
    ld bc, 4
    ldir
    ret

; start_add: HL = blocks added to fm_start (32 bits).
start_add:
    ld de, (fm_start)
    add hl, de
    ld (fm_start), hl
    ret nc
    ld hl, (fm_start + 2)
    inc hl
    ld (fm_start + 2), hl
    ret

; ============================================================ the calls

; fmgr_init: DE = FCB table (0: EOS's own), HL = block buffer (0: none).
fmgr_init:
fm_reset:
    push de
    push hl
    call buf_flush
    xor a
    ld (buf_dev), a
    ld (buf_dirty), a
    pop hl
    pop de
    ld a, h
    or a
    jr nz, fi_buf
    ld l, a                     ; a buffer in the first 256 bytes counts as none
fi_buf:
    ld (fm_buf), hl
    ld a, d
    or e
    jr nz, fi_fcbs
    ld de, FCB_DEFAULT
fi_fcbs:
    ld (fm_fcbs), de
    ex de, hl
    ld b, FILES * FCB_SIZE
fi_clear:
    ld (hl), 0
    inc hl
    djnz fi_clear
    xor a
    ret

; init_tape_dir: A = device, C = directory blocks, DE = medium blocks, HL =
; volume name.
init_tape_dir:
    call fm_enter
    ld (fm_dev), a
    ld (fm_name), hl
    ld (fm_need), de
    ld b, 0
    ld (fm_dir_blocks), bc
    call name_check
    ret c
    ld bc, (fm_dir_blocks)
    ld a, c
    or a
    jp z, itd_range
    ld h, d
    ld l, e
    scf
    sbc hl, bc                  ; medium - directory - 1: a file block at least
    jp c, itd_range
    jp z, itd_range
    call buf_flush
    ret c
    ; The buffer cleared, then written as every directory block from the
    ; last one down; block 1 last of all, so that an interrupted format
    ; leaves no directory that looks whole.
    ld hl, (fm_buf)
    ld d, h
    ld e, l
    inc de
    ld (hl), 0
    ld bc, BLOCK_SIZE - 1
    ldir
    ld hl, (fm_dir_blocks)
itd_block:
    ld (buf_block), hl
    ld de, 0
    ld (buf_block + 2), de
    ld a, (fm_dev)
    ld (buf_dev), a
    dec hl
    ld a, h
    or l
    jr z, itd_first             ; block 1 goes last, with the two entries
    push hl
    call dir_write
    pop hl
    ret c
    jr itd_block
itd_first:
    ld ix, (fm_buf)
    ld hl, (fm_name)
    call name_put
    ld (ix+E_ATTR), AT_LOCKED | AT_VOLUME
    ld (ix+E_START), 1
    ld hl, (fm_dir_blocks)
    ld (ix+E_ALLOC), l
    ld (ix+E_ALLOC+1), h
    ld (ix+E_USED), l
    ld (ix+E_USED+1), h
    ld (ix+E_LAST+1), BLOCK_SIZE >> 8
    call entry_date
    ld de, ENTRY_SIZE
    add ix, de
    ld hl, (fm_dir_blocks)
    inc hl
    ld (ix+E_START), l
    ld (ix+E_START+1), h
    ex de, hl
    ld hl, (fm_need)
    or a
    sbc hl, de
    ld (ix+E_ALLOC), l
    ld (ix+E_ALLOC+1), h
    call entry_end_marker
    jp dir_write
itd_range:
    ld a, ERR_RANGE
    jp fail_code

; make_file: A = device, BC:DE = bytes, HL = name.
make_file:
    call fm_enter
    ld (fm_name), hl
    ld (fm_dev), a
    ; blocks = (bytes + 1023) / 1024, at least 1, at most FFFFh
    ld hl, BLOCK_SIZE - 1
    add hl, de
    ex de, hl
    ld hl, 0
    adc hl, bc
    jp c, mk_big
    ld a, h                     ; H:L:D = bytes >> 8
    ld h, l
    ld l, d
    srl a
    rr h
    rr l
    srl a
    rr h
    rr l
    or a
    jp nz, mk_big
    ld a, h
    or l
    jr nz, mk_size
    inc hl
mk_size:
    ld (fm_need), hl
    ld hl, (fm_name)
    call name_check
    ret c
    ld a, (fm_dev)
    call dir_open
    ret c
    call dir_find
    jr c, mk_free
    ld a, ERR_EXISTS
    jp fail_code
mk_big:
    ld a, ERR_TOO_BIG
    jp fail_code
mk_free:
    cp ERR_NO_FILE
    jp nz, fail_code
    ; First a deleted entry big enough, in directory order.
    ld hl, 0
    call dir_goto
mk_reuse:
    ret c
    bit 3, (ix+E_ATTR)
    jr nz, mk_marker
    bit 2, (ix+E_ATTR)
    jr z, mk_reuse_next
    ld l, (ix+E_ALLOC)
    ld h, (ix+E_ALLOC+1)
    ld de, (fm_need)
    or a
    sbc hl, de
    jr nc, mk_here
mk_reuse_next:
    call dir_next
    jr mk_reuse
mk_here:
    call entry_new_file
    jp dir_write
mk_marker:                      ; else from the free space: IX = end marker
    ld l, (ix+E_ALLOC)
    ld h, (ix+E_ALLOC+1)
    ld de, (fm_need)
    or a
    sbc hl, de
    jr c, mk_full
    ld (fm_alloc), hl
    call start_get
    ld hl, (fm_k)
    ld (fm_found), hl
    call dir_next               ; the marker moves on one entry
    jr c, mk_no_next
    ld hl, (fm_need)
    call start_add
    call start_put
    ld hl, (fm_alloc)
    ld (ix+E_ALLOC), l
    ld (ix+E_ALLOC+1), h
    call entry_end_marker
    call buf_mark
    ld hl, (fm_found)           ; the new file where the marker was
    call dir_goto
    ret c
    ld hl, (fm_need)
    ld (ix+E_ALLOC), l
    ld (ix+E_ALLOC+1), h
    call entry_new_file
    jp dir_write
mk_full:
    ld a, ERR_FULL
    jp fail_code
mk_no_next:
    cp ERR_NO_DIR               ; past the last entry: the directory is full
    jp nz, fail_code
    ld a, ERR_DIR_FULL
    jp fail_code

; query_file: A = device, DE = name, HL = 26 bytes for the entry.
query_file:
    call fm_enter
    ld (fm_ptr), hl
    ld (fm_name), de
    call dir_open
    ret c
    call dir_find
    ret c
    push ix
    pop hl
    ld de, (fm_ptr)
    ld bc, ENTRY_SIZE
    ldir
    xor a
    ret

; scan_for_file: A = device, HL = name -> BC = entry number.
scan_for_file:
    call fm_enter
    ld (fm_name), hl
    call dir_open
    ret c
    call dir_find
    ret c
    ld bc, (fm_k)
    ret

; set_file: A = device, DE = name, HL = entry with the new values.
set_file:
    call fm_enter
    ld (fm_ptr), hl
    ld (fm_name), de
    call find_file
    ret c
    ; used <= allocated; bytes in the last block 1-1024, or 0 with no data
    ld iy, (fm_ptr)
    ld l, (ix+E_ALLOC)
    ld h, (ix+E_ALLOC+1)
    ld e, (iy+E_USED)
    ld d, (iy+E_USED+1)
    or a
    sbc hl, de
    jp c, sf_range
    ld l, (iy+E_LAST)
    ld h, (iy+E_LAST+1)
    ld a, d
    or e
    jr nz, sf_data
    ld a, h
    or l
    jp nz, sf_range
    jr sf_ok
sf_data:
    ld a, h
    or l
    jp z, sf_range
    ld de, BLOCK_SIZE + 1
    or a
    sbc hl, de
    jp nc, sf_range
sf_ok:
    ld a, (iy+E_ATTR)
    and AT_LOCKED
    or AT_FILE
    ld (ix+E_ATTR), a
    push iy
    pop hl
    ld de, E_USED
    add hl, de
    push ix
    pop de
    ex de, hl
    ld bc, E_USED
    add hl, bc
    ex de, hl
    ld bc, ENTRY_SIZE - E_USED
    ldir
    jp dir_write
sf_range:
    ld a, ERR_RANGE
    jp fail_code

; rename_file: A = device, DE = old name, HL = new name.
rename_file:
    call fm_enter
    ld (fm_name2), hl
    ld (fm_name), de
    push af
    call name_check
    pop bc
    jp c, rn_fail
    ld a, b
    call find_file
    ret c
    bit 7, (ix+E_ATTR)
    jp nz, rn_fail
    call file_in_use
    jp z, rn_fail
    ld hl, (fm_k)
    ld (fm_found), hl
    ld hl, (fm_name2)
    ld (fm_name), hl
    call dir_find               ; the new name taken by another entry?
    jr c, rn_free
    ld hl, (fm_k)
    ld de, (fm_found)
    or a
    sbc hl, de
    jr z, rn_put                ; the same file: only the case changes
    ld a, ERR_EXISTS
    jp fail_code
rn_free:
    cp ERR_NO_FILE
    jp nz, fail_code
rn_put:
    ld hl, (fm_found)
    call dir_goto
    ret c
    ld hl, (fm_name2)
    call name_put
    jp dir_write
rn_fail:
    ld a, ERR_RENAME
    jp fail_code

; file_in_use: IX = entry fm_k of fm_dev -> Z when an FCB has it open.
; Keeps IX.
file_in_use:
    push ix
    ld ix, (fm_fcbs)
    ld b, FILES
fu_loop:
    ld a, (ix+F_MODE)
    or a
    jr z, fu_next
    ld a, (fm_dev)
    cp (ix+F_DEV)
    jr nz, fu_next
    ld a, (fm_k)
    cp (ix+F_ENTRY)
    jr nz, fu_next
    ld a, (fm_k + 1)
    cp (ix+F_ENTRY+1)
    jr z, fu_done
fu_next:
    ld de, FCB_SIZE
    add ix, de
    djnz fu_loop
    or 1                        ; NZ: nobody has it
fu_done:
    pop ix
    ret

; delete_file: A = device, HL = name. The entry is marked deleted and keeps
; its blocks for a later file; when the free space follows it, the blocks go
; back to the free space instead (and so on back over deleted entries).
delete_file:
    call fm_enter
    ld (fm_name), hl
    call find_file
    ret c
    bit 7, (ix+E_ATTR)
    jp nz, dl_fail
    call file_in_use
    jp z, dl_fail
    set 2, (ix+E_ATTR)
    call dir_write
    ret c
dl_merge:                       ; fm_k: a deleted entry
    ld hl, (fm_k)
    ld (fm_prev), hl
    call dir_next
    ret c
    bit 3, (ix+E_ATTR)
    jr z, dl_done
    ld l, (ix+E_ALLOC)
    ld h, (ix+E_ALLOC+1)
    ld (fm_alloc), hl
    ld hl, (fm_prev)            ; the deleted entry becomes the marker...
    call dir_goto
    ret c
    ld l, (ix+E_ALLOC)
    ld h, (ix+E_ALLOC+1)
    ld de, (fm_alloc)
    add hl, de
    ld (ix+E_ALLOC), l
    ld (ix+E_ALLOC+1), h
    call entry_end_marker
    call buf_mark
    call dir_next               ; ... and the old marker's place is emptied
    ret c
    call entry_clear
    call dir_write
    ret c
    ld hl, (fm_prev)
    dec hl                      ; the entry before: deleted as well?
    call dir_goto
    ret c
    bit 2, (ix+E_ATTR)
    jr nz, dl_merge
dl_done:
    xor a
    ret
dl_fail:
    ld a, ERR_DELETE
    jp fail_code

; trim_file: A = device, DE = name.
trim_file:
    call fm_enter
    ld (fm_name), de
    call find_file
    ret c
    bit 7, (ix+E_ATTR)
    jp nz, tr_clash
    call file_in_use
    jp z, tr_clash
    ld l, (ix+E_USED)
    ld h, (ix+E_USED+1)
    ld a, h
    or l
    jr nz, tr_used
    inc hl                      ; a file keeps one block at least
tr_used:
    ld (fm_need), hl
    ex de, hl
    ld l, (ix+E_ALLOC)
    ld h, (ix+E_ALLOC+1)
    or a
    sbc hl, de                  ; blocks to give back
    jr z, tr_done
    jr c, tr_done
    ld (fm_alloc), hl
    call start_get
    call dir_next
    ret c
    bit 3, (ix+E_ATTR)
    jr z, tr_done               ; not the last file: nothing to do
    ld hl, (fm_k)
    ld (fm_prev), hl
    dec hl                      ; the file first: a failure then loses blocks,
    call dir_goto               ; it never gives them twice
    ret c
    ld hl, (fm_need)
    ld (ix+E_ALLOC), l
    ld (ix+E_ALLOC+1), h
    call dir_write
    ret c
    ld hl, (fm_need)
    call start_add
    ld hl, (fm_prev)
    call dir_goto
    ret c
    call start_put
    ld l, (ix+E_ALLOC)
    ld h, (ix+E_ALLOC+1)
    ld de, (fm_alloc)
    add hl, de
    ld (ix+E_ALLOC), l
    ld (ix+E_ALLOC+1), h
    jp dir_write
tr_done:
    xor a
    ret
tr_clash:
    ld a, ERR_CLASH
    jp fail_code

; ------------------------------------------------------------ open files

; fcb_of: A = file number -> IX = its FCB; error 9 unless it is open.
fcb_of:
    dec a
    cp FILES
    jr nc, fo_bad
    ld ix, (fm_fcbs)
    ld de, FCB_SIZE
    inc a
fo_step:
    dec a
    jr z, fo_at
    add ix, de
    jr fo_step
fo_at:
    ld a, (ix+F_MODE)
    or a
    jr z, fo_bad
    xor a
    ret
fo_bad:
    ld a, ERR_FILE_NUM
    jp fail_code

; check_fcb: HL = name -> B = mode, HL = FCB of the open file of that name.
check_fcb:
    call fm_enter
    ld (fm_name), hl
    ld ix, (fm_fcbs)
    ld b, FILES
cf_loop:
    ld a, (ix+F_MODE)
    or a
    jr z, cf_next
    push bc
    call name_match
    pop bc
    jr z, cf_found
cf_next:
    ld de, FCB_SIZE
    add ix, de
    djnz cf_loop
    ld a, ERR_NO_FCB
    jp fail_code
cf_found:
    ld b, (ix+F_MODE)
    push ix
    pop hl
    xor a
    ret

; mode_check: HL = name, IX = FCB, B = mode wanted.
mode_check:
    call fm_enter
    ld (fm_name), hl
    pop de                      ; fm_enter keeps the caller's IX under the
    pop ix                      ; way back: that is the FCB
    push ix
    push de
; mode_clash: the same with fm_name set -> error 8 on a clash. Keeps IX.
mode_clash:
    ld a, (ix+F_MODE)
    or a
    ret z
    ld c, a
    push bc
    call name_match
    pop bc
    jr nz, mc_ok
    ld a, b
    and c
    cp 1                        ; both reading
    jr nz, mc_clash
    ld a, b
    cp c
    jr nz, mc_clash
mc_ok:
    xor a
    ret
mc_clash:
    ld a, ERR_CLASH
    jp fail_code

; open_file: A = device, B = mode, HL = name -> A = file number, Z.
open_file:
    call fm_enter
    ld (fm_dev), a
    ld (fm_name), hl
    ld a, b
    ld (fm_mode), a
    dec a
    cp 3
    jp nc, of_range
    ld ix, (fm_fcbs)            ; no clash with the files open, and an FCB free
    ld hl, 0
    ld (fm_fcb), hl
    ld c, FILES
of_scan:
    ld a, (fm_mode)
    ld b, a
    push bc
    call mode_clash
    pop bc
    ret c
    ld a, (ix+F_MODE)
    or a
    jr nz, of_next
    ld hl, (fm_fcb)
    ld a, h
    or l
    jr nz, of_next
    ld (fm_fcb), ix
    ld a, FILES + 1
    sub c
    ld (fm_n), a                ; its file number
of_next:
    ld de, FCB_SIZE
    add ix, de
    dec c
    jr nz, of_scan
    ld hl, (fm_fcb)
    ld a, h
    or l
    ld a, ERR_NO_FCB
    jp z, fail_code
    ld a, (fm_dev)
    call find_file
    ret c
    ld a, (fm_mode)
    dec a
    jr z, of_fill
    bit 7, (ix+E_ATTR)
    jp nz, of_clash
of_fill:
    push ix
    pop hl
    ld de, (fm_fcb)
    ld bc, F_DEV
    ldir
    ld ix, (fm_fcb)
    ld a, (fm_dev)
    ld (ix+F_DEV), a
    ld a, (fm_mode)
    ld (ix+F_MODE), a
    ld hl, (fm_k)
    ld (ix+F_ENTRY), l
    ld (ix+F_ENTRY+1), h
    cp 3
    jr z, of_append
    call rewind
    jr of_done
of_append:                      ; the position is the end
    xor a
    ld (ix+F_CUR), a
    ld (ix+F_CUR+1), a
    ld (ix+F_POS), a
    ld (ix+F_POS+1), a
    ld l, (ix+E_USED)
    ld h, (ix+E_USED+1)
    ld a, h
    or l
    jr z, of_done
    dec hl
    ld (ix+F_CUR), l
    ld (ix+F_CUR+1), h
    ld a, (ix+E_LAST)
    ld (ix+F_POS), a
    ld a, (ix+E_LAST+1)
    ld (ix+F_POS+1), a
of_done:
    ld a, (fm_n)
    cp a                        ; Z, carry clear, A = the file number
    ret
of_range:
    ld a, ERR_RANGE
    jp fail_code
of_clash:
    ld a, ERR_CLASH
    jp fail_code

; rewind: IX = FCB: position 0; a file open for writing starts empty.
rewind:
    xor a
    ld (ix+F_CUR), a
    ld (ix+F_CUR+1), a
    ld (ix+F_POS), a
    ld (ix+F_POS+1), a
    ld a, (ix+F_MODE)
    cp 2
    ret c
    xor a
    ld (ix+E_USED), a
    ld (ix+E_USED+1), a
    ld (ix+E_LAST), a
    ld (ix+E_LAST+1), a
    ret

; reset_file: A = file number.
reset_file:
    call fm_enter
    call fcb_of
    ret c
    call rewind
    xor a
    ret

; close_file: A = file number. The FCB is free afterwards, failed or not.
close_file:
    call fm_enter
    call fcb_of
    ret c
    ld (fm_fcb), ix
    call close_entry
    ld ix, (fm_fcb)
    ld (ix+F_MODE), 0
    ret

; close_entry: IX = FCB: after writing, pending data out and the entry
; updated, if it still is this file's.
close_entry:
    ld a, (ix+F_MODE)
    cp 2
    jr c, ce_done
    call buf_flush
    ret c
    ld (fm_name), ix
    ld l, (ix+F_ENTRY)
    ld h, (ix+F_ENTRY+1)
    push hl
    ld a, (ix+F_DEV)
    call dir_open
    pop hl
    ret c
    call dir_goto
    ret c
    ld a, (ix+E_ATTR)
    and AT_FILE | AT_DELETED | AT_END
    cp AT_FILE
    jr nz, ce_gone
    call name_match
    jr nz, ce_gone
    push ix
    pop hl
    ld de, E_START
    add hl, de
    ex de, hl                   ; DE = the entry's start block
    ld hl, (fm_fcb)
    ld bc, E_START
    add hl, bc
    ld b, 4 + 2                 ; the same start and size
ce_same:
    ld a, (de)
    cp (hl)
    jr nz, ce_gone
    inc hl
    inc de
    djnz ce_same
    ld iy, (fm_fcb)
    ld a, (iy+E_USED)
    ld (ix+E_USED), a
    ld a, (iy+E_USED+1)
    ld (ix+E_USED+1), a
    ld a, (iy+E_LAST)
    ld (ix+E_LAST), a
    ld a, (iy+E_LAST+1)
    ld (ix+E_LAST+1), a
    call entry_date
    jp dir_write
ce_done:
    xor a
    ret
ce_gone:
    ld a, ERR_NO_FILE
    jp fail_code

; fcb_block: IX = FCB -> A = device, BC:DE = the block of the position.
fcb_block:
    ld l, (ix+E_START)
    ld h, (ix+E_START+1)
    ld e, (ix+F_CUR)
    ld d, (ix+F_CUR+1)
    add hl, de
    ex de, hl
    ld l, (ix+E_START+2)
    ld h, (ix+E_START+3)
    ld bc, 0
    adc hl, bc
    ld b, h
    ld c, l
    ld a, (ix+F_DEV)
    ret

; transfer_start: A = file number, BC = bytes, HL = caller's buffer ->
; IX = FCB, fm_left, fm_ptr, fm_count = 0.
transfer_start:
    ld (fm_left), bc
    ld (fm_ptr), hl
    ld hl, 0
    ld (fm_count), hl
    jp fcb_of

; transfer_step: HL = bytes the block has from the position -> fm_n =
; that, or what is left to do when that is less.
transfer_step:
    ld de, (fm_left)
    push hl
    or a
    sbc hl, de
    pop hl
    jr c, ts_n
    ex de, hl
ts_n:
    ld (fm_n), hl
    ret

; pos_advance: IX = FCB: fm_n bytes moved: the position, fm_left and
; fm_count move on -> HL = the position.
pos_advance:
    ld de, (fm_n)
    ld hl, (fm_left)
    or a
    sbc hl, de
    ld (fm_left), hl
    ld hl, (fm_count)
    add hl, de
    ld (fm_count), hl
    ld l, (ix+F_POS)
    ld h, (ix+F_POS+1)
    ld de, (fm_n)
    add hl, de
    ld (ix+F_POS), l
    ld (ix+F_POS+1), h
    ret

; buf_at_pos: IX = FCB -> HL = the buffer at the position in the block.
buf_at_pos:
    ld l, (ix+F_POS)
    ld h, (ix+F_POS+1)
    ld de, (fm_buf)
    add hl, de
    ret

; transfer_end: A = result -> BC = bytes moved.
transfer_end:
    ld bc, (fm_count)
    or a
    ret z
    jp fail_code

; read_file: A = file number, BC = bytes, HL = buffer.
read_file:
    call fm_enter
    call transfer_start
    jp c, rf_none
    ld a, (ix+F_MODE)
    dec a
    jr z, rf_loop
    ld a, ERR_RANGE
rf_none:
    ld bc, 0
    jp fail_code
rf_loop:
    ld hl, (fm_left)
    ld a, h
    or l
    jp z, transfer_end
    ld l, (ix+F_CUR)            ; past the last used block: the end
    ld h, (ix+F_CUR+1)
    ld e, (ix+E_USED)
    ld d, (ix+E_USED+1)
    or a
    sbc hl, de
    ld a, ERR_EOF
    jp nc, transfer_end
    inc hl
    ld a, h
    or l
    ld hl, BLOCK_SIZE
    jr nz, rf_size
    ld l, (ix+E_LAST)           ; the last block holds this much
    ld h, (ix+E_LAST+1)
rf_size:
    ld e, (ix+F_POS)
    ld d, (ix+F_POS+1)
    or a
    sbc hl, de
    jr z, rf_next_block
    jr c, rf_next_block
    call transfer_step
    call fcb_block
    call buf_load
    jp c, transfer_end
    call buf_at_pos
    ld de, (fm_ptr)
    ld bc, (fm_n)
    ldir
    ld (fm_ptr), de
    call pos_advance
    jr rf_loop
rf_next_block:
    call next_file_block
    jr rf_loop

; next_file_block: IX = FCB: position at the start of the next block.
next_file_block:
    ld l, (ix+F_CUR)
    ld h, (ix+F_CUR+1)
    inc hl
    ld (ix+F_CUR), l
    ld (ix+F_CUR+1), h
    xor a
    ld (ix+F_POS), a
    ld (ix+F_POS+1), a
    ret

; write_file: A = file number, BC = bytes, HL = data.
write_file:
    call fm_enter
    call transfer_start
    jp c, rf_none
    ld a, (ix+F_MODE)
    cp 2
    ld a, ERR_RANGE
    jp c, rf_none
wf_loop:
    ld hl, (fm_left)
    ld a, h
    or l
    jp z, transfer_end
    ld a, (ix+F_POS+1)          ; a full block: on to the next
    cp BLOCK_SIZE >> 8
    call nc, next_file_block
    ld l, (ix+F_CUR)            ; out of the file's blocks: full
    ld h, (ix+F_CUR+1)
    ld e, (ix+E_ALLOC)
    ld d, (ix+E_ALLOC+1)
    or a
    sbc hl, de
    ld a, ERR_TOO_BIG
    jp nc, transfer_end
    ld hl, BLOCK_SIZE
    ld e, (ix+F_POS)
    ld d, (ix+F_POS+1)
    or a
    sbc hl, de
    call transfer_step
    call fcb_block
    push af                     ; the block: held, new (nothing to keep), or read
    call buf_is
    jr z, wf_held
    ld a, (ix+F_POS)
    or (ix+F_POS+1)
    jr nz, wf_read
    pop af
    call buf_claim
    jr wf_have
wf_read:
    pop af
    call buf_load
    jr wf_have
wf_held:
    pop af
    xor a
wf_have:
    jp c, transfer_end
    call buf_at_pos
    ex de, hl
    ld hl, (fm_ptr)
    ld bc, (fm_n)
    ldir
    ld (fm_ptr), hl
    call buf_mark
    call pos_advance
    ld (ix+E_LAST), l           ; the file now ends here
    ld (ix+E_LAST+1), h
    ld l, (ix+F_CUR)
    ld h, (ix+F_CUR+1)
    inc hl
    ld (ix+E_USED), l
    ld (ix+E_USED+1), h
    jr wf_loop
