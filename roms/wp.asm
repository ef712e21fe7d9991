; Vessaro word processor ROM, our own, plus the ADAM's boot code.
;
; After a computer reset the processor runs this ROM at 0000h (memory map 0:
; this ROM in the lower 32 KiB, internal RAM above). The boot code copies the
; EOS image from the EOS ROM (seen at 6000h-7FFFh while bit 1 of port 3Fh is
; set) to E000h-FFFFh and starts EOS, which boots block 0 of a disk or data
; pack, or else comes back here through GOTO_WP.
;
; The word processor is a full-screen editor on the 40-column text screen:
;   row 0        title, insert/replace mode and free space (inverse video)
;   rows 1-20    the document; the cursor is the character in inverse video
;   row 21       status line
;   rows 22-23   the smart keys: I print, II clear (press twice), V store on
;                disk drive 1 as a named file, VI get a named file back
; Keys: printable characters insert (or replace, see INSERT) at the cursor;
; RETURN, BACK SPACE, TAB (to the next multiple of 8 columns), DELETE (the
; character at the cursor), INSERT (toggles insert / replace), the arrows and
; HOME (start of the document). PRINT, STORE and GET work like I, V and VI.
; A document row ends at a RETURN or after 40 characters.
; STORE and GET ask for the file's name on the status line (the last name
; used is offered): characters type, BACK SPACE or LEFT take one back,
; RETURN goes ahead, ESCAPE gives up.
;
; Entry points:
;   0000h  cold boot (after a computer reset)
;   0038h  EI / RETI, 0066h RETN: interrupts are never enabled here, these
;          only make a stray one harmless
;   0100h  the word processor, started by EOS's GOTO_WP with memory map 0;
;          no registers are used, it starts with an empty document
;
; Memory use (internal RAM; EOS keeps E000h-FFFFh):
;   8000h-A7FFh  the document, at most 10 240 characters (RETURN = 0Dh)
;   A800h-ABFFh  one disk block: the file manager's buffer, and the header
;                of a document stored the earlier way
;   AC00h-D3FFh  where a document read back from disk is gathered first, so
;                a failed read leaves the text intact
;   D400h-D7BFh  the picture of the screen, copied to the name table
;   D7C0h-D80Fh  variables
;   D810h-D88Fh  a line on its way to the printer
;   D890h-D8B9h  where each row shown starts in the document
;   D8C0h-D92Fh  file names, a directory entry, a composed status text
;   D930h-DFFFh  stack, top E000h
; Video RAM: names at 0000h, patterns at 0800h: characters 20h-7Eh and their
; inverse at A0h-FEh.
; On disk (drive 1, device 4) a document is a file of the EOS file manager
; (docs/eos-disk-format.md) holding the text as it is, RETURN = 0Dh. STORE
; writes it under a temporary name first and only then replaces the file of
; that name, so a failed STORE leaves the old file as it was. GET also finds
; a document stored the earlier way, without a name: block 128 holding
; "VWPTEXT1" and the length (word), the text from block 129 on, 1024
; characters a block; that is what it gets when the disk has no file of the
; name given. Printing sends each line with 0Dh 0Ah at its end.

    include "eos_entries.inc"

PORT_NET:       equ 0x3F
PORT_VDP_DATA:  equ 0xBE
PORT_VDP_CTRL:  equ 0xBF

EOS_ROM_WINDOW: equ 0x6000
EOS_RAM:        equ 0xE000
EOS_SIZE:       equ 0x2000
WP_ENTRY:       equ 0x0100

CR:             equ 0x0D
LF:             equ 0x0A
K_BACKSPACE:    equ 0x08
K_TAB:          equ 0x09
K_RETURN:       equ 0x0D
K_ESCAPE:       equ 0x1B
K_HOME_ALT:     equ 0x80
K_SMART_I:      equ 0x81
K_SMART_II:     equ 0x82
K_SMART_V:      equ 0x85
K_SMART_VI:     equ 0x86
K_GET:          equ 0x93
K_INSERT:       equ 0x94
K_PRINT:        equ 0x95
K_DELETE:       equ 0x97
K_STORE:        equ 0x9B
K_UP:           equ 0xA0
K_RIGHT:        equ 0xA1
K_DOWN:         equ 0xA2
K_LEFT:         equ 0xA3
K_HOME:         equ 0xA8

COLS:           equ 40
ROWS:           equ 24
TEXT_TOP:       equ 1
TEXT_ROWS:      equ 20
STATUS_ROW:     equ 21
KEYS_ROW:       equ 22
TAB_WIDTH:      equ 8
NAMES:          equ 0x0000
PATTERNS:       equ 0x0800
INVERSE:        equ 0x80

DOC:            equ 0x8000
DOC_MAX:        equ 10240
IO_BUF:         equ 0xA800
LOAD_BUF:       equ 0xAC00
SCREEN:         equ 0xD400
LINE_BUF:       equ 0xD810
PRINT_CHUNK:    equ 120
WP_STACK:       equ 0xE000
DOC_DEVICE:     equ EOS_DEV_DISK1
DOC_BLOCK:      equ 128
MAGIC_LEN:      equ 8
KEY_POLLS:      equ 8       ; looks for a next key before redrawing (bursts)
VDP_R1_SHOWN:   equ 0xD0    ; R1 while editing: 16 KiB, display on, text mode
VDP_R1_FRAME_IRQ: equ 0x20  ; R1's bit that lets the frame flag raise the NMI

doc_len:        equ 0xD7C0
cursor:         equ 0xD7C2
top:            equ 0xD7C4  ; document offset of the first row shown
cur_row:        equ 0xD7C6  ; start of the cursor's row
print_pos:      equ 0xD7CC
blk_ptr:        equ 0xD7CE
blk_num:        equ 0xD7D0
load_len:       equ 0xD7D2
status_msg:     equ 0xD7D4  ; text on the status line, 0 = none
blk_left:       equ 0xD7D6
replace_mode:   equ 0xD7D7
confirm:        equ 0xD7D8  ; II pressed once: the next II clears
clear_armed:    equ 0xD7D9
want_col:       equ 0xD7DA
num_buf:        equ 0xD7DB  ; 6 bytes
row_ring:       equ 0xD7E2  ; TEXT_ROWS words, up to D809h
row_ptrs:       equ 0xD890  ; TEXT_ROWS + 1 words: the rows drawn
doc_name:       equ 0xD8C0  ; 12 bytes: the name last given, 03h-ended
edit_name:      equ 0xD8CC  ; 12 bytes: the name being asked for
entry_buf:      equ 0xD8D8  ; 26 bytes: a directory entry
name_len:       equ 0xD8F2
file_num:       equ 0xD8F3
prompt_ptr:     equ 0xD8F4
msg_buf:        equ 0xD900  ; 48 bytes: a status text with a name in it
NAME_MAX:       equ 11
NAME_END:       equ 0x03
ERR_NO_FILE:    equ 5
ERR_NO_DIR:     equ 24

    org 0
    di
    ld sp, WP_STACK
    jp cold_boot

    ds 0x38 - $, 0xFF
    ei
    reti

    ds 0x66 - $, 0xFF
    ; The frame interrupt is on only while wait_frame halts: reading the
    ; status clears the frame flag, so the next frame raises it again.
    push af
    in a, (PORT_VDP_CTRL)
    pop af
    retn

; cold_boot: EOS from its ROM into RAM, then EOS starts the machine.
cold_boot:
    ld a, 2
    out (PORT_NET), a
    ld hl, EOS_ROM_WINDOW
    ld de, EOS_RAM
    ld bc, EOS_SIZE
    ldir
    xor a
    out (PORT_NET), a
    jp EOS_START

    ds WP_ENTRY - $, 0xFF

; ============================================================== editor

wp_start:
    di
    ld sp, WP_STACK
    ld hl, 0
    ld (doc_len), hl
    ld (cursor), hl
    ld (top), hl
    ld (status_msg), hl
    xor a
    ld (replace_mode), a
    ld (confirm), a
    ld a, NAME_END
    ld (doc_name), a
    ld de, 0                    ; EOS's own FCBs, our block buffer
    ld hl, IO_BUF
    call FMGR_INIT
    call screen_init
main_loop:
    call refresh
ml_wait:
    call END_RD_KBD
    jr c, ml_wait
    jr nz, ml_key
    call wait_frame             ; no key yet: nothing to do until the next frame
    jr ml_wait
ml_key:
    call handle_key
    ld b, KEY_POLLS             ; typed ahead? then no redraw in between
ml_more:
    push bc
    call END_RD_KBD
    pop bc
    jr c, main_loop
    jr nz, ml_key
    djnz ml_more
    jr main_loop

; handle_key: A = key code.
handle_key:
    ld c, a
    ld a, (confirm)
    ld (clear_armed), a
    xor a
    ld (confirm), a
    ld hl, 0
    ld (status_msg), hl
    ld a, c
    cp 0x20
    jr c, hk_table
    cp 0x7F
    jp c, key_char
hk_table:
    ld hl, key_table
hk_loop:
    ld b, (hl)
    inc hl
    ld e, (hl)
    inc hl
    ld d, (hl)
    inc hl
    ld a, d
    or e
    ret z                       ; not a key we use
    ld a, b
    cp c
    jr nz, hk_loop
    ex de, hl
    jp (hl)

key_table:
    db K_RETURN
    dw key_return
    db K_BACKSPACE
    dw key_backspace
    db K_TAB
    dw key_tab
    db K_DELETE
    dw doc_delete
    db K_INSERT
    dw key_insert
    db K_UP
    dw key_up
    db K_DOWN
    dw key_down
    db K_LEFT
    dw key_left
    db K_RIGHT
    dw key_right
    db K_HOME
    dw key_home
    db K_HOME_ALT
    dw key_home
    db K_SMART_I
    dw key_print
    db K_PRINT
    dw key_print
    db K_SMART_II
    dw key_clear
    db K_SMART_V
    dw key_store
    db K_STORE
    dw key_store
    db K_SMART_VI
    dw key_get
    db K_GET
    dw key_get
    db 0
    dw 0

; key_char: A = printable character at the cursor -> carry when the
; document is full.
key_char:
    ld c, a
    ld a, (replace_mode)
    or a
    jr z, kc_insert
    ld hl, (cursor)             ; replace: unless at the end or on a RETURN
    ld de, (doc_len)
    or a
    sbc hl, de
    jr nc, kc_insert
    ld hl, (cursor)
    ld de, DOC
    add hl, de
    ld a, (hl)
    cp CR
    jr z, kc_insert
    ld (hl), c
    ld hl, (cursor)
    inc hl
    ld (cursor), hl
    or a
    ret
kc_insert:
    ld a, c
    jp doc_insert

key_return:
    ld a, CR
    jp doc_insert

key_backspace:
    ld hl, (cursor)
    ld a, h
    or l
    ret z
    dec hl
    ld (cursor), hl
    jp doc_delete

key_tab:
    ld hl, (cursor)
    call row_start
    ex de, hl
    ld hl, (cursor)
    or a
    sbc hl, de                  ; column
    ld a, l
    and TAB_WIDTH - 1
    ld b, a
    ld a, TAB_WIDTH
    sub b
    ld b, a
kt_loop:
    push bc
    ld a, ' '
    call key_char
    pop bc
    ret c
    djnz kt_loop
    ret

key_insert:
    ld a, (replace_mode)
    xor 1
    ld (replace_mode), a
    ret

key_left:
    ld hl, (cursor)
    ld a, h
    or l
    ret z
    dec hl
    ld (cursor), hl
    ret

key_right:
    ld hl, (cursor)
    ld de, (doc_len)
    or a
    sbc hl, de
    ret nc
    ld hl, (cursor)
    inc hl
    ld (cursor), hl
    ret

key_home:
    ld hl, 0
    ld (cursor), hl
    ret

; key_up: the same column of the row above (or its end when shorter).
key_up:
    ld hl, (cursor)
    call row_start              ; HL = this row
    ld a, h
    or l
    ret z                       ; already on the first row
    ex de, hl
    ld hl, (cursor)
    or a
    sbc hl, de
    ld a, l
    ld (want_col), a
    ex de, hl                   ; HL = this row
    push hl
    dec hl
    call row_start              ; HL = the row above
    pop de
    push hl
    ex de, hl
    or a
    sbc hl, de                  ; its length; it ends before this row
    dec hl
    ld b, l                     ; its last column
    pop hl
    ld a, (want_col)
    cp b
    jr c, ku_col
    ld a, b
ku_col:
    ld e, a
    ld d, 0
    add hl, de
    ld (cursor), hl
    ret

; key_down: the same column of the row below (or its end when shorter).
key_down:
    ld hl, (cursor)
    call row_start
    ex de, hl
    ld hl, (cursor)
    or a
    sbc hl, de
    ld a, l
    ld (want_col), a
    ex de, hl                   ; HL = this row
    call row_length
    ret c                       ; the last row: nothing below
    ld e, b
    ld d, 0
    add hl, de                  ; HL = the row below
    call row_length
    ld a, b
    jr c, kd_last
    dec a                       ; a closed row ends before its last position
kd_last:
    ld b, a
    ld a, (want_col)
    cp b
    jr c, kd_col
    ld a, b
kd_col:
    ld e, a
    ld d, 0
    add hl, de
    ld (cursor), hl
    ret

; key_clear: the first II asks, the second one clears.
key_clear:
    ld a, (clear_armed)
    or a
    jr nz, kcl_now
    ld a, 1
    ld (confirm), a
    ld hl, msg_confirm
    jp set_status
kcl_now:
    ld hl, 0
    ld (doc_len), hl
    ld (cursor), hl
    ld (top), hl
    ld hl, msg_cleared
    jp set_status

; ------------------------------------------------------------ document

; doc_insert: A = character at the cursor -> carry when the document is full.
doc_insert:
    push af
    ld hl, (doc_len)
    ld de, DOC_MAX
    or a
    sbc hl, de
    jr c, di_room
    pop af
    ld hl, msg_full
    ld (status_msg), hl
    scf
    ret
di_room:
    ld hl, (doc_len)
    ld de, (cursor)
    or a
    sbc hl, de                  ; characters after the cursor
    jr z, di_put
    ld b, h
    ld c, l
    ld hl, (doc_len)
    ld de, DOC - 1
    add hl, de                  ; the last character
    ld d, h
    ld e, l
    inc de
    lddr
di_put:
    ld hl, (cursor)
    ld de, DOC
    add hl, de
    pop af
    ld (hl), a
    ld hl, (doc_len)
    inc hl
    ld (doc_len), hl
    ld hl, (cursor)
    inc hl
    ld (cursor), hl
    or a
    ret

; doc_delete: removes the character at the cursor.
doc_delete:
    ld hl, (doc_len)
    ld de, (cursor)
    or a
    sbc hl, de
    ret z                       ; nothing there
    dec hl
    ld a, h
    or l
    jr z, dd_shrink
    ld b, h
    ld c, l
    ld hl, (cursor)
    ld de, DOC
    add hl, de
    ld d, h
    ld e, l
    inc hl
    ldir
dd_shrink:
    ld hl, (doc_len)
    dec hl
    ld (doc_len), hl
    ret

; row_start: HL = document offset -> HL = offset where its screen row
; starts: rows are 40-character pieces of the lines between RETURNs.
row_start:
    push bc
    push de
    ld d, h
    ld e, l                     ; DE = the offset
rs_back:
    ld a, h
    or l
    jr z, rs_line
    push hl
    ld bc, DOC - 1
    add hl, bc
    ld a, (hl)
    pop hl
    cp CR
    jr z, rs_line
    dec hl
    jr rs_back
rs_line:                        ; HL = start of the line
    push de
    ex de, hl
    or a
    sbc hl, de                  ; offset within the line
    ld bc, COLS
rs_mod:
    or a
    sbc hl, bc
    jr nc, rs_mod
    add hl, bc                  ; its column
    ex de, hl
    pop hl
    or a
    sbc hl, de
    pop de
    pop bc
    ret

; row_length: HL = row start -> B = the positions in the row (a RETURN
; counts); carry when the row ends at the end of the document, where the
; cursor may also stand. Keeps DE and HL.
row_length:
    push de
    push hl
    ex de, hl                   ; DE = row start
    ld hl, (doc_len)
    or a
    sbc hl, de                  ; characters left
    ld b, COLS
    ld a, h
    or a
    jr nz, rl_search
    ld a, l
    cp COLS
    jr nc, rl_search
    ld b, l                     ; less than a row left
rl_search:
    ld a, b
    or a
    jr z, rl_open               ; at the very end: an empty last row
    ld hl, DOC
    add hl, de
    ld e, b
    ld c, b
    ld b, 0
    ld a, CR
    cpir
    jr z, rl_return
    ld b, e
    ld a, e
    cp COLS
    jr z, rl_closed             ; a full row goes on below
    jr rl_open
rl_return:
    ld a, e
    sub c
    ld b, a
rl_closed:
    pop hl
    pop de
    or a
    ret
rl_open:
    pop hl
    pop de
    scf
    ret

; ------------------------------------------------------------ smart keys

set_status:
    ld (status_msg), hl
    ret

; show_busy: HL = message shown at once (a long operation follows).
show_busy:
    ld (status_msg), hl
    jp refresh

; key_print: the document to the printer, line by line.
key_print:
    ld hl, msg_printing
    call show_busy
    call REQ_PR_STAT
    jr c, printer_error
    ld hl, 0
    ld (print_pos), hl
kp_line:
    ld hl, (doc_len)
    ld de, (print_pos)
    or a
    sbc hl, de                  ; characters left
    jr z, kp_done
    ld b, h
    ld c, l
    ld a, b
    or a
    jr nz, kp_cap
    ld a, c
    cp PRINT_CHUNK
    jr c, kp_copy_start
kp_cap:
    ld bc, PRINT_CHUNK
kp_copy_start:
    ld hl, DOC
    add hl, de
    ld de, LINE_BUF
kp_copy:
    ld a, (hl)
    inc hl
    ld (de), a
    inc de
    cp CR
    jr z, kp_eol
    dec bc
    ld a, b
    or c
    jr nz, kp_copy
    call kp_advance             ; a piece of a long line, or the last line
    push de
    ld de, (doc_len)
    or a
    sbc hl, de
    pop de
    jr nz, kp_send
    ld a, CR                    ; the document's last line ends too
    ld (de), a
    inc de
    jr kp_lf
kp_eol:
    call kp_advance
kp_lf:
    ld a, LF
    ld (de), a
    inc de
kp_send:
    xor a
    ld (de), a
    ld hl, LINE_BUF
    call PR_BUFF
    jr c, printer_error
    jr kp_line
kp_done:
    ld hl, msg_printed
    jp set_status

; kp_advance: HL = source pointer after the copied text -> print_pos and HL
; = the new document offset. Keeps DE.
kp_advance:
    push de
    ld de, DOC
    or a
    sbc hl, de
    ld (print_pos), hl
    pop de
    ret

printer_error:
    ld hl, msg_printer_absent
    cp EOS_NO_ANSWER
    jp z, set_status
    ld hl, msg_printer_error
    jp set_status


; blocks_for: HL = length -> A = blocks it fills.
blocks_for:
    ld de, EOS_BLOCK_SIZE - 1
    add hl, de
    ld a, h
    srl a
    srl a
    ret

; key_store: the document as a file: written under a temporary name, then
; it replaces the file of the name asked for.
key_store:
    ld hl, txt_store_as
    call ask_name
    ret c
    ld hl, msg_storing
    call show_busy
    ld a, DOC_DEVICE            ; left over from a STORE cut short?
    ld hl, tmp_name
    call DELETE_FILE
    ld a, DOC_DEVICE
    ld bc, 0
    ld de, (doc_len)
    ld hl, tmp_name
    call MAKE_FILE
    jp c, file_error
    ld a, DOC_DEVICE
    ld b, 2
    ld hl, tmp_name
    call OPEN_FILE
    jr c, kst_undo
    ld (file_num), a
    ld bc, (doc_len)
    ld hl, DOC
    call WRITE_FILE
    push af
    ld a, (file_num)
    call CLOSE_FILE
    pop bc                      ; the write's result first, then the close's
    jr c, kst_closed
    push bc
    pop af
kst_closed:
    jr c, kst_undo
    ld a, DOC_DEVICE
    ld hl, edit_name
    call DELETE_FILE
    jr nc, kst_rename
    cp ERR_NO_FILE
    jr nz, kst_undo
kst_rename:
    ld a, DOC_DEVICE
    ld de, tmp_name
    ld hl, edit_name
    call RENAME_FILE
    jr c, kst_undo
    ld hl, txt_stored
    ld bc, txt_on_disk
    jp status_with_name
kst_undo:                       ; A = the error; the temporary file goes
    push af
    ld a, DOC_DEVICE
    ld hl, tmp_name
    call DELETE_FILE
    pop af
    jp file_error

; next_block: the next 1024 bytes and the next block number.
next_block:
    ld hl, (blk_ptr)
    ld de, EOS_BLOCK_SIZE
    add hl, de
    ld (blk_ptr), hl
    ld hl, (blk_num)
    inc hl
    ld (blk_num), hl
    ld hl, blk_left
    dec (hl)
    ret

; key_get: the file of the name asked for into the gathering area; the
; document changes only when everything has arrived. With no such file (or
; no directory at all), a document stored the earlier way.
key_get:
    ld hl, txt_get_file
    call ask_name
    ret c
    ld hl, msg_loading
    call show_busy
    ld a, DOC_DEVICE
    ld de, edit_name
    ld hl, entry_buf
    call QUERY_FILE
    jr c, kg_not_named
    ld a, (entry_buf + 12)      ; a user file?
    and 0x40
    ld a, ERR_NO_FILE
    jr z, kg_not_named
    ld hl, (entry_buf + 19)     ; used blocks: at most 10 fit
    ld a, h
    or a
    jr nz, kg_too_long
    ld a, l
    cp DOC_MAX / EOS_BLOCK_SIZE + 1
    jr nc, kg_too_long
    ld hl, 0
    or a
    jr z, kg_length
    dec a
    add a, a
    add a, a
    ld h, a                     ; (used - 1) x 1024
    ld de, (entry_buf + 21)
    add hl, de
kg_length:
    ld (load_len), hl
    ld de, DOC_MAX + 1
    or a
    sbc hl, de
    jr nc, kg_too_long
    ld a, DOC_DEVICE
    ld b, 1
    ld hl, edit_name
    call OPEN_FILE
    jp c, file_error
    ld (file_num), a
    ld bc, (load_len)
    ld hl, LOAD_BUF
    call READ_FILE
    push af
    ld a, (file_num)
    call CLOSE_FILE
    pop af
    jp c, file_error
    ld hl, txt_got
    ld bc, txt_from_disk
    call status_with_name
    jp kg_clean_start
kg_too_long:
    ld hl, msg_too_long
    jp set_status
kg_not_named:
    cp ERR_NO_FILE
    jr z, kg_raw
    cp ERR_NO_DIR
    jp nz, file_error
kg_raw:
    ld (file_num), a            ; why the name was not found
    ld hl, IO_BUF
    ld de, DOC_BLOCK
    ld bc, 0
    ld a, DOC_DEVICE
    call READ_BLOCK
    jp c, file_error
    ld hl, IO_BUF
    ld de, doc_magic
    ld b, MAGIC_LEN
kg_magic:
    ld a, (de)
    cp (hl)
    jp nz, kg_none

    inc hl
    inc de
    djnz kg_magic
    ld hl, (IO_BUF + MAGIC_LEN)
    ld (load_len), hl
    ld de, DOC_MAX + 1
    or a
    sbc hl, de
    jp nc, kg_none
    ld hl, (load_len)
    call blocks_for
    ld (blk_left), a
    ld hl, LOAD_BUF
    ld (blk_ptr), hl
    ld hl, DOC_BLOCK + 1
    ld (blk_num), hl
kg_loop:
    ld a, (blk_left)
    or a
    jr z, kg_raw_done
    ld hl, (blk_ptr)
    ld de, (blk_num)
    ld bc, 0
    ld a, DOC_DEVICE
    call READ_BLOCK
    jp c, file_error
    call next_block
    jr kg_loop
kg_raw_done:
    ld hl, msg_loaded
    call set_status
kg_clean_start:                 ; only characters and RETURN come in
    ld hl, LOAD_BUF
    ld bc, (load_len)
kg_clean:
    ld a, b
    or c
    jr z, kg_copy
    ld a, (hl)
    cp CR
    jr z, kg_ok
    cp 0x20
    jr c, kg_bad
    cp 0x7F
    jr c, kg_ok
kg_bad:
    ld (hl), '?'
kg_ok:
    inc hl
    dec bc
    jr kg_clean
kg_copy:
    ld bc, (load_len)
    ld a, b
    or c
    jr z, kg_set
    ld hl, LOAD_BUF
    ld de, DOC
    ldir
kg_set:
    ld hl, (load_len)
    ld (doc_len), hl
    ld hl, 0
    ld (cursor), hl
    ld (top), hl
    ret
kg_none:                        ; neither a file of that name nor the old way
    ld a, (file_num)
    cp ERR_NO_FILE
    jp nz, file_error
    ld hl, txt_no_file
    ld bc, txt_on_disk
    jp status_with_name

; file_error: A = an EOS error or AdamNet code -> its text on the status line.
file_error:
    ld hl, file_errors
fe_loop:
    ld c, (hl)
    inc hl
    ld e, (hl)
    inc hl
    ld d, (hl)
    inc hl
    cp c
    jr z, fe_found
    ld c, a
    ld a, e
    or d
    ld a, c
    jr nz, fe_loop
    ld de, msg_disk_error
fe_found:
    ex de, hl
    jp set_status

file_errors:                    ; code, text; a text of 0 ends the table
    db EOS_NO_ANSWER
    dw msg_disk_absent
    db ERR_NO_DIR
    dw msg_no_directory
    db 12
    dw msg_dir_full
    db 13
    dw msg_disk_full
    db 8
    dw msg_locked
    db 15
    dw msg_locked
    db 16
    dw msg_locked
    db 0
    dw 0

; ------------------------------------------------------------ file names

; ask_name: HL = prompt -> the name typed on the status line in edit_name
; (the last one offered first); carry when the user gave up.
ask_name:
    ld (prompt_ptr), hl
    ld hl, doc_name
    ld de, edit_name
    ld bc, NAME_MAX + 1
    ldir
    ld hl, edit_name
    ld b, 0
an_len:
    ld a, (hl)
    cp NAME_END
    jr z, an_counted
    inc hl
    inc b
    jr an_len
an_counted:
    ld a, b
    ld (name_len), a
an_show:
    ld de, msg_buf              ; prompt, name, an inverse space for the cursor
    ld hl, (prompt_ptr)
    call copy_text
    call copy_name
    ld a, ' ' | INVERSE
    ld (de), a
    inc de
    xor a
    ld (de), a
    ld hl, msg_buf
    call show_busy
an_wait:
    call END_RD_KBD
    jr c, an_wait
    jr z, an_wait
    cp K_RETURN
    jr z, an_return
    cp K_ESCAPE
    jr z, an_give_up
    cp K_BACKSPACE
    jr z, an_back
    cp K_LEFT
    jr z, an_back
    cp 0x20
    jr c, an_wait
    cp 0x7F
    jr nc, an_wait
    ld c, a
    ld a, (name_len)
    cp NAME_MAX
    jr nc, an_wait
    call an_end                 ; HL = the end mark
    ld (hl), c
    inc hl
    ld (hl), NAME_END
    inc a
    jr an_set
an_back:
    ld a, (name_len)
    or a
    jr z, an_wait
    dec a
    ld (name_len), a
    call an_end
    ld (hl), NAME_END
an_set:
    ld (name_len), a
    jr an_show
an_return:
    ld a, (name_len)
    or a
    jr z, an_wait
    ld hl, edit_name            ; offered the next time
    ld de, doc_name
    ld bc, NAME_MAX + 1
    ldir
    ld hl, 0
    ld (status_msg), hl
    ret
an_give_up:
    ld hl, 0
    ld (status_msg), hl
    scf
    ret

; an_end: A = name_len -> HL = its place in edit_name. Keeps A.
an_end:
    ld hl, edit_name
    ld e, a
    ld d, 0
    add hl, de
    ret

; status_with_name: HL = text, BC = text: the status line says the first,
; edit_name, then the second.
status_with_name:
    ld de, msg_buf
    call copy_text
    call copy_name
    ld h, b
    ld l, c
    call copy_text
    xor a
    ld (de), a
    ld hl, msg_buf
    jp set_status

; copy_text: HL = text ending in 0 -> copied to DE (without the 0), DE after.
copy_text:
    ld a, (hl)
    or a
    ret z
    ld (de), a
    inc hl
    inc de
    jr copy_text

; copy_name: edit_name's characters to DE, DE after. Keeps BC.
copy_name:
    ld hl, edit_name
cn_loop:
    ld a, (hl)
    cp NAME_END
    ret z
    ld (de), a
    inc hl
    inc de
    jr cn_loop

; ============================================================== screen

screen_init:
    ld hl, vdp_setup
    ld b, vdp_setup_end - vdp_setup
si_regs:
    ld a, (hl)
    out (PORT_VDP_CTRL), a
    inc hl
    djnz si_regs
    ld de, PATTERNS
    call vdp_write_at
    ld bc, 0x800
si_clear:
    xor a
    out (PORT_VDP_DATA), a
    dec bc
    ld a, b
    or c
    jr nz, si_clear
    ld de, PATTERNS + 0x20 * 8
    call vdp_write_at
    ld hl, font_data
    ld bc, font_data_end - font_data
si_glyphs:
    ld a, (hl)
    out (PORT_VDP_DATA), a
    inc hl
    dec bc
    ld a, b
    or c
    jr nz, si_glyphs
    ld de, PATTERNS + (0x20 + INVERSE) * 8
    call vdp_write_at
    ld hl, font_data
    ld bc, font_data_end - font_data
si_inverse:
    ld a, (hl)
    cpl
    out (PORT_VDP_DATA), a
    inc hl
    dec bc
    ld a, b
    or c
    jr nz, si_inverse
    call refresh
    ld a, VDP_R1_SHOWN          ; display on
    out (PORT_VDP_CTRL), a
    ld a, 0x81
    out (PORT_VDP_CTRL), a
    ret

; wait_frame: halts until the video chip's next frame. Its interrupt is let
; through only here, so no NMI can fall between the two bytes of a control
; write elsewhere; a frame flag already set raises it as soon as it is let
; through, and the handler's status read clears it before the HALT. Keys
; typed meanwhile wait in the keyboard's buffer. AF
wait_frame:
    ld a, VDP_R1_SHOWN | VDP_R1_FRAME_IRQ
    out (PORT_VDP_CTRL), a
    ld a, 0x81
    out (PORT_VDP_CTRL), a
    halt
    ld a, VDP_R1_SHOWN
    out (PORT_VDP_CTRL), a
    ld a, 0x81
    out (PORT_VDP_CTRL), a
    ret

vdp_setup:                      ; value, 80h + register
    db 0x00, 0x80               ; R0: no Graphics II
    db 0x90, 0x81               ; R1: 16 KiB, display off for now, text mode
    db NAMES >> 10, 0x82        ; R2: names
    db PATTERNS >> 11, 0x84     ; R4: patterns
    db 0xF4, 0x87               ; R7: white text on dark blue
vdp_setup_end:

vdp_write_at:
    ld a, e
    out (PORT_VDP_CTRL), a
    ld a, d
    and 0x3F
    or 0x40
    out (PORT_VDP_CTRL), a
    ret

; refresh: the whole screen, composed in RAM, then to the name table.
refresh:
    call fix_top
    call draw_title
    call draw_text
    call draw_status
    call draw_keys
    ld de, NAMES
    call vdp_write_at
    ld hl, SCREEN
    ld c, PORT_VDP_DATA
    ld b, 0
    otir
    otir
    otir
    ld b, COLS * ROWS - 3 * 256
    otir
    ret

; fix_top: the first row shown is a row start and the cursor's row is on
; screen, scrolling as little as needed.
fix_top:
    ld hl, (doc_len)
    ld de, (top)
    or a
    sbc hl, de
    ld hl, (top)
    jr nc, ft_inside
    ld hl, (doc_len)
ft_inside:
    call row_start
    ld (top), hl
    ld hl, (cursor)
    call row_start
    ld (cur_row), hl
    ld de, (top)
    or a
    sbc hl, de
    jr nc, ft_walk
    ld hl, (cur_row)            ; above the screen: it becomes the first row
    ld (top), hl
    ret
ft_walk:                        ; walk down, keeping the last rows' starts
    ld hl, (top)
    ld bc, 0                    ; B = rows walked (up to TEXT_ROWS), C = ring slot
    call ring_store
ft_loop:
    ld de, (cur_row)
    push hl
    or a
    sbc hl, de
    pop hl
    jr nc, ft_done
    push bc
    call row_length
    ld e, b
    ld d, 0
    pop bc
    add hl, de
    inc c
    ld a, c
    cp TEXT_ROWS
    jr c, ft_slot
    ld c, 0
ft_slot:
    call ring_store
    ld a, b
    cp TEXT_ROWS
    jr nc, ft_loop
    inc b
    jr ft_loop
ft_done:
    ld a, b
    cp TEXT_ROWS
    ret c
    inc c                       ; below the screen: the row TEXT_ROWS - 1 above
    ld a, c                     ; the cursor's row goes to the top
    cp TEXT_ROWS
    jr c, ft_oldest
    ld c, 0
ft_oldest:
    ld a, c
    add a, a
    ld e, a
    ld d, 0
    ld hl, row_ring
    add hl, de
    ld e, (hl)
    inc hl
    ld d, (hl)
    ld (top), de
    ret

; ring_store: HL = row start into ring slot C. Keeps everything but A.
ring_store:
    push bc
    push de
    push hl
    ex de, hl
    ld a, c
    add a, a
    ld l, a
    ld h, 0
    ld bc, row_ring
    add hl, bc
    ld (hl), e
    inc hl
    ld (hl), d
    pop hl
    pop de
    pop bc
    ret

draw_title:
    ld hl, SCREEN
    ld b, COLS
    ld a, ' ' | INVERSE
dti_fill:
    ld (hl), a
    inc hl
    djnz dti_fill
    ld c, INVERSE
    ld hl, txt_title
    ld de, SCREEN + 1
    call put_text
    ld hl, txt_insert
    ld a, (replace_mode)
    or a
    jr z, dti_mode
    ld hl, txt_replace
dti_mode:
    ld de, SCREEN + 19
    call put_text
    ld hl, DOC_MAX
    ld de, (doc_len)
    or a
    sbc hl, de
    ld de, SCREEN + 29
    call put_number
    ld hl, txt_free
    ld de, SCREEN + 35
    jp put_text

; draw_text: the document rows from top; the row starts go into row_ptrs,
; then the cursor's cell gets the inverse bit.
draw_text:
    ld hl, (top)
    ld de, SCREEN + COLS * TEXT_TOP
    ld ix, row_ptrs
    ld b, TEXT_ROWS
dt_row:
    push bc
    ld (ix+0), l
    ld (ix+1), h
    inc ix
    inc ix
    call row_length
    push af                     ; carry: the document ends in this row
    push de
    ld de, DOC
    add hl, de
    pop de
    ld c, COLS
    ld a, b
    or a
    jr z, dt_pad
dt_copy:
    ld a, (hl)
    cp CR
    jr nz, dt_put
    ld a, ' '                   ; a RETURN shows as a space
dt_put:
    ld (de), a
    inc de
    inc hl
    dec c
    djnz dt_copy
dt_pad:
    ld a, c
    or a
    jr z, dt_row_done
    ld a, ' '
dt_pad_loop:
    ld (de), a
    inc de
    dec c
    jr nz, dt_pad_loop
dt_row_done:
    push de
    ld de, DOC
    or a
    sbc hl, de                  ; HL = offset of the next row
    pop de
    pop af
    pop bc
    jr c, dt_rest
    djnz dt_row
    ld (ix+0), l
    ld (ix+1), h
    jr dt_cursor
dt_rest:                        ; empty rows below the end
    inc hl                      ; past the end: the last row ends the table
    ld (ix+0), l
    ld (ix+1), h
dt_rest_rows:
    dec b
    jr z, dt_cursor
    ld c, COLS
    ld a, ' '
dt_rest_fill:
    ld (de), a
    inc de
    dec c
    jr nz, dt_rest_fill
    jr dt_rest_rows
dt_cursor:                      ; the first row ending after the cursor has it
    ld ix, row_ptrs
    ld de, SCREEN + COLS * TEXT_TOP
    ld b, TEXT_ROWS
dc_loop:
    ld l, (ix+2)
    ld h, (ix+3)
    push de
    ld de, (cursor)
    or a
    sbc hl, de
    pop de
    jr z, dc_next
    jr c, dc_next
    push de
    ld e, (ix+0)
    ld d, (ix+1)
    ld hl, (cursor)
    or a
    sbc hl, de                  ; its column
    pop de
    add hl, de
    set 7, (hl)
    ret
dc_next:
    inc ix
    inc ix
    ld hl, COLS
    add hl, de
    ex de, hl
    djnz dc_loop
    ret

draw_status:
    ld hl, SCREEN + COLS * STATUS_ROW
    ld b, COLS
ds_fill:
    ld (hl), ' '
    inc hl
    djnz ds_fill
    ld hl, (status_msg)
    ld a, h
    or l
    ret z
    ld de, SCREEN + COLS * STATUS_ROW + 1
    ld c, 0
    jp put_text

draw_keys:
    ld hl, key_rows
    ld de, SCREEN + COLS * KEYS_ROW
    ld bc, 2 * COLS
    ldir
    ld a, (confirm)
    or a
    ret z
    ld hl, txt_sure
    ld de, SCREEN + COLS * (KEYS_ROW + 1) + 7
    ld c, INVERSE
    jp put_text

; put_text: HL = text ending in 0, DE = screen place, C = bits added to each
; character. DE ends after the text; keeps C.
put_text:
    ld a, (hl)
    or a
    ret z
    or c
    ld (de), a
    inc hl
    inc de
    jr put_text

; put_number: HL = value in five places (leading spaces), DE and C as put_text.
put_number:
    push bc
    push de
    ld de, num_buf
    ld bc, -10000
    call pn_digit
    ld bc, -1000
    call pn_digit
    ld bc, -100
    call pn_digit
    ld bc, -10
    call pn_digit
    ld a, l
    add a, '0'
    ld (de), a
    inc de
    xor a
    ld (de), a
    ld hl, num_buf
    ld b, 4
pn_blank:
    ld a, (hl)
    cp '0'
    jr nz, pn_put
    ld (hl), ' '
    inc hl
    djnz pn_blank
pn_put:
    pop de
    pop bc
    ld hl, num_buf
    jr put_text

pn_digit:
    ld a, '0' - 1
pd_loop:
    inc a
    add hl, bc
    jr c, pd_loop
    sbc hl, bc
    ld (de), a
    inc de
    ret

; ============================================================== texts

txt_title:          db "WORD PROCESSOR", 0
txt_insert:         db "INSERT ", 0
txt_replace:        db "REPLACE", 0
txt_free:           db "FREE", 0
txt_sure:           db "SURE?", 0
msg_printing:       db "PRINTING...", 0
msg_printed:        db "PRINTED", 0
msg_printer_absent: db "PRINTER DOES NOT ANSWER", 0
msg_printer_error:  db "PRINTER ERROR", 0
msg_storing:        db "STORING ON DISK DRIVE 1...", 0
msg_loading:        db "GETTING FROM DISK DRIVE 1...", 0
msg_loaded:         db "GOT THE TEXT FROM DISK DRIVE 1", 0
msg_disk_absent:    db "DISK DOES NOT ANSWER", 0
msg_disk_error:     db "DISK ERROR", 0
msg_no_directory:   db "THE DISK HAS NO EOS DIRECTORY", 0
msg_dir_full:       db "THE DISK'S DIRECTORY IS FULL", 0
msg_disk_full:      db "THE DISK IS FULL", 0
msg_locked:         db "THAT FILE IS LOCKED", 0
msg_too_long:       db "THAT FILE IS TOO LONG FOR THE TEXT", 0
txt_store_as:       db "STORE AS: ", 0
txt_get_file:       db "GET FILE: ", 0
txt_stored:         db "STORED ", 0
txt_got:            db "GOT ", 0
txt_no_file:        db "NO FILE ", 0
txt_on_disk:        db " ON DISK DRIVE 1", 0
txt_from_disk:      db " FROM DISK DRIVE 1", 0
tmp_name:           db "~STORING~", NAME_END
msg_confirm:        db "PRESS II AGAIN TO CLEAR THE TEXT", 0
msg_cleared:        db "TEXT CLEARED", 0
msg_full:           db "THE TEXT IS FULL", 0
doc_magic:          db "VWPTEXT1"

key_rows:
; row 22: the key numbers; row 23: their labels in inverse video
    db 0x20, 0x20, 0x49, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x49
    db 0x49, 0x20, 0x20, 0x20, 0x20, 0x49, 0x49, 0x49, 0x20, 0x20
    db 0x20, 0x20, 0x20, 0x49, 0x56, 0x20, 0x20, 0x20, 0x20, 0x20
    db 0x56, 0x20, 0x20, 0x20, 0x20, 0x20, 0x56, 0x49, 0x20, 0x20
    db 0xD0, 0xD2, 0xC9, 0xCE, 0xD4, 0xA0, 0x20, 0xC3, 0xCC, 0xC5
    db 0xC1, 0xD2, 0xA0, 0x20, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0
    db 0x20, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0x20, 0xD3, 0xD4
    db 0xCF, 0xD2, 0xC5, 0xA0, 0x20, 0xA0, 0xC7, 0xC5, 0xD4, 0xA0

    include "font.inc"

wp_code_end:
    ds 0x8000 - $, 0xFF
