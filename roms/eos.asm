; Vessaro EOS: the ADAM's operating system, our own.
;
; EOS drives the AdamNet devices through the process control block (PCB) and
; its device control blocks (DCBs), offers block, character, keyboard and
; printer services, a few video and console services, and boots the machine:
; block 0 of disk drive 1 or of the data-pack drive, or else the word
; processor.
;
; Where it lives. The ROM image is assembled for E000h-FFFFh: the boot code of
; the word-processor ROM copies it from the EOS ROM (seen at 6000h-7FFFh while
; bit 1 of port 3Fh is set) into internal RAM and jumps to EOS_START.
;
; Memory use (internal RAM):
;   E000h-FC2Fh  code, the character set, constant tables
;   FC30h-FD5Eh  jump table: 101 entries 3 bytes apart (below)
;   FD5Fh-FDFFh  variables (FD6Fh current device, FD70h current PCB address)
;   FE00h-FEBFh  EOS stack, top FEC0h; a boot block starts with SP = FEC0h
;   FEC0h-FF80h  the PCB and nine DCBs: keyboard 1, printer 2, disk drives
;                4-7, data pack 8, peripheral control 15, clock 3
;   FF81h-FFFCh  the file manager's own four FCBs
;   C800h-CBFFh  where block 0 is read at boot
; Everything below E000h belongs to the program that runs.
; Vectors: EOS never enables interrupts. Before starting a boot block it maps
; internal RAM over the lower 32 KiB (port 7Fh = 1) and writes EI/RETI at 0038h
; and RETN at 0066h there, so a stray interrupt returns harmlessly.
;
; Entry points: the jump table at FC30h. Register conventions:
;   A = device number (unit in bits 7-4, AdamNet node in bits 3-0),
;   BC:DE = 32-bit block number (BC high word), HL = buffer; blocks are
;   1024 bytes.
; Results: carry clear = success; carry set = failure with A = the error:
;   EOS codes 1 no DCB for the device, 2 DCB busy, 3 DCB idle, 17 out of
;   range, 23 service not available; or the AdamNet completion code (9Bh: the
;   device does not answer). Blocking services return A = 0 and Z on success
;   unless stated otherwise.
; START_x issues a request and returns at once (A = 0, or an error);
; END_x returns A = the DCB status: below 80h still busy (NZ, NC), 80h done
; (Z, NC), above 80h failed (carry); an END_x with nothing issued gives error 3.
; The AdamNet services keep BC, DE, HL and IX and leave IY at the DCB (or PCB)
; they used; the video services follow the OS7 conventions of their twins.
;
;   EOS_START        cold start: PCB and DCBs, bus reset, boot
;   GOTO_WP          start the word processor (ROM entry 0100h, mem_ctl 0)
;   READ_BLOCK       A, BC:DE, HL: read a block, in up to five attempts: the
;                    peripheral link fails the first read of a new block on
;                    purpose, and a failed transfer is tried again; the code
;                    of the last attempt (9Bh: no such device) when all fail,
;                    which takes a few scan lines with no peripheral; a device
;                    that does not answer at all gives 9Bh after about 7 s
;   WRITE_BLOCK      the same for writing
;   RD_1_BLOCK, WR_1_BLOCK               one attempt, waiting
;   START_/END_RD_1_BLOCK, START_/END_WR_1_BLOCK   without waiting
;   START_/END_RD_CH_DEV (A, BC = length, DE = buffer), START_/END_WR_CH_DEV
;                    (A, BC = length, HL = buffer): character devices
;   REQUEST_STATUS   A: ask the device; -> A = its status byte (DCB+20)
;   REQ_KBD_STAT, REQ_PR_STAT            the same for keyboard, printer
;   RD_DEV_DEP_STAT  A: -> A = the last status byte, without bus traffic
;   SOFT_RES_DEV (A), SOFT_RES_KBD, SOFT_RES_PR    device resets
;   RD_KBD           wait for a key: -> A = key code (NZ)
;   START_RD_KBD, END_RD_KBD   without waiting: END_RD_KBD -> A = key (NZ), or
;                    A = 0 and Z when none has come yet (it asks for one then)
;   PR_CH (A = character), PR_BUFF (HL = text ending in 0, at most 1024
;                    bytes), START_PR_CH, START_PR_BUFF, END_PR_CH, END_PR_BUFF
;   GET_DCB_ADDR     A -> IY = DCB;  GET_PCB_ADDR -> IY = PCB
;   RELOC_PCB (HL), SOFT_INIT (HL = PCB address), HARD_INIT, HARD_RESET_NET,
;   DLY_AFT_HRD_RES, SYNC, SCAN_ACTIVE (-> FD90h: bit n = device n answered)
;   SWITCH_MEM       A = memory configuration, written to port 7Fh
;   WRITE_REGISTER, READ_REGISTER, WRITE_VRAM, READ_VRAM, FILL_VRAM,
;   INIT_TABLE, PUT_VRAM, GET_VRAM, CALC_OFFSET, PX_TO_PTRN_POS, WR_SPR_ATTRIBUTE
;   (A = entries, DE = local table, HL = order table), UPDATE_SPINNER, POLLER
;   (A = controllers: bit 0 controller 1, bit 1 controller 2; IX = 10 bytes:
;   direction, left button, right button, keypad, spinner of controller 2,
;   then of controller 1): OS7's own routines (os_common.inc)
;   FD17h (named PUT_ASCII) loads the character set, codes 20h-7Eh, into the
;   pattern table, and FD38h (named LOAD_ASCII) takes BC = count, DE = VRAM
;   address, L = first code and writes the patterns of BC characters from
;   there (blank outside 20h-7Eh): what the C library that describes the two
;   the other way round from their names expects of them.
;   CONS_INIT (B = columns-1, C = rows-1, D = left column, E = top row, HL =
;                    name table), CONS_DISP (A, shown as is), CONS_OUT (A, with
;                    0Dh new line, 0Ah line feed, 08h back space, 0Ch clear)
;   DECLSN, DECMSN, MSNTOLSN, ADD816, TURN_OFF_SOUND
;   SOUND_INIT, PLAY_IT, SOUNDS (PLAY_SONGS and SOUND_MAN of OS7's driver,
;                    os7_sound.asm; Z when nothing plays any more), EFFECT_OVER
;                    (OS7's LEAVE_EFFECT). The driver's RAM is at FD92h.
;   GET_DATE         -> B = day, C = month, D = year - 1900, from the clock
;                    (device 3) or else the date SET_DATE kept (error 4: none)
;   SET_DATE         B = day, C = month, D = year - 1900: kept in RAM and
;                    handed to the clock (eos_date.asm)
;   FMGR_INIT ... FILE_QUERY   the file manager, described in eos_files.asm
; Not built (they return carry set and A = 23): PORT_COLLECTION, and the slots of
; unknown purpose FC57h, FC6Fh-FC78h, FC87h, FC99h, FCB7h, FCEAh, FD02h-FD0Eh.

; ---------------------------------------------------------------- hardware
PORT_NET:       equ 0x3F    ; AdamNet control: bit 0 falling edge resets the bus,
                            ; bit 1 shows the EOS ROM at 6000h
PORT_MEM:       equ 0x7F    ; memory map: bits 1-0 lower 32 KiB, bits 3-2 upper
PORT_VDP_DATA:  equ 0xBE
PORT_VDP_CTRL:  equ 0xBF
PORT_SOUND:     equ 0xFF

; ---------------------------------------------------------------- AdamNet
CMD_STATUS:     equ 1
CMD_RESET:      equ 2
CMD_WRITE:      equ 3
CMD_READ:       equ 4
PCB_SYNC:       equ 1
PCB_RELOCATE:   equ 3
AN_DONE:        equ 0x80
AN_SYNCED:      equ 0x81
AN_RELOCATED:   equ 0x83
AN_NO_ANSWER:   equ 0x9B

DEV_KEYBOARD:   equ 1
DEV_PRINTER:    equ 2
DEV_DISK1:      equ 4
DEV_DATAPACK:   equ 8

ERR_NO_DCB:     equ 1
ERR_DCB_BUSY:   equ 2
ERR_DCB_IDLE:   equ 3
ERR_RANGE:      equ 17
ERR_NOT_BUILT:  equ 23

DCB_SIZE:       equ 21
DCB_COUNT:      equ 9
PCB_BYTES:      equ 4 + DCB_SIZE * DCB_COUNT
BLOCK_SIZE:     equ 1024
BLOCK_RETRIES:  equ 4       ; failed transfers READ_BLOCK / WRITE_BLOCK try again
BLOCK_TRIES:    equ 1 + BLOCK_RETRIES  ; the first failure may be the link's priming
WAIT_OUTER:     equ 2150    ; x 11 800 cycles: about 7 s, longer than the
                            ; peripheral link's own 5 s limit
WP_ENTRY:       equ 0x0100  ; word processor start in its ROM

; ---------------------------------------------------------------- RAM
PCB_DEFAULT:    equ 0xFEC0  ; also the top of the EOS stack
vars_start:     equ 0xFD5F
cur_dev:        equ 0xFD6F  ; device of the current boot or transfer
pcb_ptr:        equ 0xFD70  ; address of the current PCB
mem_config:     equ 0xFD72  ; last value written to port 7Fh
vdp_r0:         equ 0xFD73  ; copies of VDP registers 0 and 1
vdp_r1:         equ 0xFD74
table_base:     equ 0xFD75  ; 5 words: VRAM tables of INIT_TABLE codes 0-4
kbd_reading:    equ 0xFD7F  ; 1 while the keyboard DCB holds our read
kbd_char:       equ 0xFD80  ; the keyboard device delivers one key here
pr_char:        equ 0xFD81  ; PR_CH sends its character from here
io_dev:         equ 0xFD82
io_cmd:         equ 0xFD83
io_tries:       equ 0xFD84
io_code:        equ 0xFD86
con_name:       equ 0xFD87  ; console: name table address (word)
con_left:       equ 0xFD89
con_top:        equ 0xFD8A
con_cols:       equ 0xFD8B  ; 0 = no console yet
con_rows:       equ 0xFD8C
con_x:          equ 0xFD8D
con_y:          equ 0xFD8E
con_stride:     equ 0xFD8F  ; 40 in text mode, else 32
active_devs:    equ 0xFD90  ; word: bit n = device n answered SCAN_ACTIVE
SOUND_RAM:      equ 0xFD92  ; 11 bytes: the sound driver's (os7_sound.asm)
con_row_buf:    equ 0xFDA0  ; 40 bytes for scrolling
clock_buf:      equ 0xFDF0  ; 9 bytes: the clock's reply (eos_date.asm)
date_ram:       equ 0xFDF9  ; year - 1900, month, day kept by SET_DATE
date_set:       equ 0xFDFC  ; 1 once SET_DATE kept a date
vars_end:       equ 0xFE00

BOOT_ADDR:      equ 0xC800

    org 0xE000

; ============================================================== start-up

eos_start:
    di
    ld sp, PCB_DEFAULT
    ld hl, vars_start
    ld de, vars_start + 1
    ld bc, vars_end - vars_start - 1
    ld (hl), 0
    ldir
    call hard_init
    ld de, 0
    ld hl, 0
    call fm_reset               ; EOS's own FCBs, no block buffer yet
    ld a, DEV_DISK1
    call boot_from
    ld a, DEV_DATAPACK
    call boot_from
    ; no boot block anywhere: the word processor

goto_wp:
    di
    ld sp, PCB_DEFAULT
    in a, (PORT_NET)
    and 0xFD                    ; hide the EOS ROM, keep the bus running
    out (PORT_NET), a
    xor a
    out (PORT_MEM), a           ; word-processor ROM below, internal RAM above
    ld (mem_config), a
    jp WP_ENTRY

; boot_from: A = device. Returns when the device has no boot block; otherwise
; starts it at C800h with B = the device, internal RAM everywhere.
boot_from:
    ld (cur_dev), a
    ld bc, 0
    ld de, 0
    ld hl, BOOT_ADDR
    call read_block
    ret c
    ; A block made of one repeated byte is a blank medium, not a program.
    ld hl, BOOT_ADDR
    ld a, (hl)
    ld bc, BLOCK_SIZE
bf_blank:
    cpi
    jr nz, bf_start
    jp pe, bf_blank
    ret
bf_start:
    ld a, 1
    out (PORT_MEM), a
    ld (mem_config), a
    ld hl, 0x0038
    ld (hl), 0xFB               ; ei
    inc hl
    ld (hl), 0xED
    inc hl
    ld (hl), 0x4D               ; reti
    ld hl, 0x0066
    ld (hl), 0xED
    inc hl
    ld (hl), 0x45               ; retn
    ld sp, PCB_DEFAULT
    ld a, (cur_dev)
    ld b, a
    jp BOOT_ADDR

; ============================================================== PCB level

; hard_init: the PCB and DCBs at FEC0h, a bus reset, clock sync.
hard_init:
    push hl
    ld hl, PCB_DEFAULT
    call build_pcb
    ld (pcb_ptr), hl
    pop hl
    xor a
    ld (kbd_reading), a
    call hard_reset_net
    call dly_aft_hrd_res
    jp sync

; build_pcb: HL = address: an idle PCB with our nine DCBs. Keeps BC, DE, HL.
build_pcb:
    push bc
    push de
    push hl
    ld (hl), 0
    ld d, h
    ld e, l
    inc de
    ld bc, PCB_BYTES - 1
    ldir
    pop hl
    push hl
    push hl
    pop iy
    ld (iy+1), l
    ld (iy+2), h
    ld (iy+3), DCB_COUNT
    ld de, 4
    add iy, de
    ld hl, dcb_table
    ld b, DCB_COUNT
bp_loop:
    ld a, (hl)
    ld (iy+16), a               ; AdamNet node (unit 0)
    inc hl
    ld a, (hl)
    ld (iy+19), a               ; 0 block device, 1 character device
    inc hl
    ld a, (hl)
    ld (iy+17), a               ; largest transfer
    inc hl
    ld a, (hl)
    ld (iy+18), a
    inc hl
    ld de, DCB_SIZE
    add iy, de
    djnz bp_loop
    pop hl
    pop de
    pop bc
    ret

dcb_table:                      ; node, type, maximum length
    db DEV_KEYBOARD, 1, 1, 0
    db DEV_PRINTER, 1, 0x00, 0x04
    db 4, 0, 0x00, 0x04
    db 5, 0, 0x00, 0x04
    db 6, 0, 0x00, 0x04
    db 7, 0, 0x00, 0x04
    db DEV_DATAPACK, 0, 0x00, 0x04
    db 15, 1, 0x00, 0x04
    db 3, 1, 9, 0                ; the clock (eos_date.asm)

; pcb_size: -> BC = bytes of the current PCB with its DCBs. Keeps DE, HL.
pcb_size:
    push hl
    ld iy, (pcb_ptr)
    ld a, (iy+3)
    ld hl, 4
    ld bc, DCB_SIZE
    or a
    jr z, ps_done
ps_loop:
    add hl, bc
    dec a
    jr nz, ps_loop
ps_done:
    ld b, h
    ld c, l
    pop hl
    ret

; hard_reset_net: a falling edge of bit 0 of port 3Fh resets the bus; the
; devices then look for the PCB at FEC0h again, so ours moves back there.
hard_reset_net:
    push bc
    push de
    push hl
    ld a, 1
    out (PORT_NET), a
    xor a
    out (PORT_NET), a
    ld hl, (pcb_ptr)
    ld de, PCB_DEFAULT
    or a
    sbc hl, de
    jr z, hrn_done
    call pcb_size
    ld hl, (pcb_ptr)
    call move_bytes             ; HL -> DE, BC bytes
    ld hl, PCB_DEFAULT
    ld (pcb_ptr), hl
    ld (hl), 0
    inc hl
    ld (hl), PCB_DEFAULT & 0xFF
    inc hl
    ld (hl), PCB_DEFAULT >> 8
hrn_done:
    ld iy, (pcb_ptr)
    pop hl
    pop de
    pop bc
    xor a
    ret

; move_bytes: copy BC bytes from HL to DE, overlapping areas included.
move_bytes:
    ld a, b
    or c
    ret z
    push hl
    or a
    sbc hl, de
    pop hl
    jr c, mb_down               ; source below destination: copy from the end
    ldir
    ret
mb_down:
    add hl, bc
    dec hl
    ex de, hl
    add hl, bc
    dec hl
    ex de, hl
    lddr
    ret

; dly_aft_hrd_res: about 20 ms for the devices to come out of reset.
dly_aft_hrd_res:
    push bc
    ld bc, 2770
dly_loop:
    dec bc
    ld a, b
    or c
    jr nz, dly_loop
    pop bc
    ret

; sync: PCB command 1; the bus answers 81h.
sync:
    ld iy, (pcb_ptr)
    ld (iy+0), PCB_SYNC
    call wait_done
    jp c, fail_code
    cp AN_SYNCED
    jp nz, fail_code
    xor a
    ret

get_pcb_addr:
    ld iy, (pcb_ptr)
    xor a
    ret

; pcb_overlap: HL = new PCB address -> carry when the new area would overlap
; the current one without being the same place; Z when it is the same place.
; Keeps BC, DE, HL.
pcb_overlap:
    push bc
    push de
    push hl
    call pcb_size
    ld de, (pcb_ptr)
    or a
    sbc hl, de                  ; HL = new - old
    jr z, po_same
    jr nc, po_dist
    ex de, hl                   ; negate: old - new
    ld hl, 0
    or a
    sbc hl, de
po_dist:
    or a
    sbc hl, bc                  ; carry when the distance is below the size
    ld a, 1
    jr c, po_overlap
    or a                        ; NZ, NC: somewhere else
    jr po_done
po_overlap:
    or a
    scf
    jr po_done
po_same:
    xor a
po_done:
    pop hl
    pop de
    pop bc
    ret

; tell_new_pcb: HL = new PCB address: command 3 at the current PCB; the bus
; answers 83h there and looks at the new one from then on.
tell_new_pcb:
    ld iy, (pcb_ptr)
    ld (iy+1), l
    ld (iy+2), h
    ld (iy+0), PCB_RELOCATE
    call wait_done
    ret c
    cp AN_RELOCATED
    scf
    ret nz
    ld (pcb_ptr), hl
    push hl
    pop iy
    xor a
    ret

; reloc_pcb: HL = new address for the PCB and its DCBs (not overlapping the
; current ones).
reloc_pcb:
    push bc
    push de
    call pcb_overlap
    jr z, rp_same
    jr c, rp_range
    call pcb_size
    push hl
    ex de, hl                   ; DE = new
    ld hl, (pcb_ptr)
    call move_bytes
    pop hl
    ld (hl), 0
    push hl
    pop iy
    ld (iy+1), l
    ld (iy+2), h
    call tell_new_pcb
    pop de
    pop bc
    ret nc
    jp fail_code
rp_same:
    pop de
    pop bc
    ld iy, (pcb_ptr)
    xor a
    ret
rp_range:
    pop de
    pop bc
    ld a, ERR_RANGE
    jr fail_code

; soft_init: HL = PCB address: a fresh PCB and DCB set there.
soft_init:
    xor a
    ld (kbd_reading), a
    call pcb_overlap
    jr z, si_here
    ld a, ERR_RANGE
    jr c, fail_code
    call build_pcb
    jp tell_new_pcb
si_here:
    call build_pcb
    push hl
    pop iy
    xor a
    ret

; scan_active: a status request to every device of the PCB; active_devs gets
; bit n set for each device n that answered.
scan_active:
    push bc
    push de
    push hl
    ld hl, 0
    ld (active_devs), hl
    xor a
    ld (kbd_reading), a
    ld iy, (pcb_ptr)
    ld b, (iy+3)
    ld de, 4
    add iy, de
    ld a, b
    or a
    jr z, sa_done
sa_loop:
    push bc
    ld (iy+0), CMD_STATUS
    call wait_done
    jr c, sa_next
    cp AN_DONE
    jr nz, sa_next
    ld a, (iy+16)
    and 0x0F
    ld hl, 1
    jr z, sa_bit_done
sa_bit:
    add hl, hl
    dec a
    jr nz, sa_bit
sa_bit_done:
    ld de, (active_devs)
    ld a, l
    or e
    ld l, a
    ld a, h
    or d
    ld h, a
    ld (active_devs), hl
sa_next:
    ld de, DCB_SIZE
    add iy, de
    pop bc
    djnz sa_loop
sa_done:
    pop hl
    pop de
    pop bc
    xor a
    ret

; ============================================================== requests

; an_result: A = completion code -> A = 0, Z, NC for 80h; else A kept, carry.
an_result:
    cp AN_DONE
    jr nz, fail_code
    xor a
    ret

; fail_code: return failure with A (never 0) as the error.
fail_code:
    or a
    scf
    ret

not_built:
    ld a, ERR_NOT_BUILT
    jr fail_code

; find_dcb: A = device -> IY = its DCB, A = 0, carry clear; carry and A = 1
; when the PCB has none. Keeps BC, DE, HL.
find_dcb:
    push bc
    push de
    push hl
    ld l, a
    and 0x0F
    ld h, a                     ; H = node
    ld a, l
    rrca
    rrca
    rrca
    rrca
    and 0x0F
    ld l, a                     ; L = unit
    ld iy, (pcb_ptr)
    ld b, (iy+3)
    ld de, 4
    add iy, de
    ld de, DCB_SIZE
    ld a, b
    or a
    jr z, fd_none
fd_loop:
    ld a, (iy+16)
    and 0x0F
    cp h
    jr nz, fd_next
    ld a, (iy+9)
    and 0x0F
    cp l
    jr z, fd_found
fd_next:
    add iy, de
    djnz fd_loop
fd_none:
    pop hl
    pop de
    pop bc
    ld a, ERR_NO_DCB
    jr fail_code
fd_found:
    pop hl
    pop de
    pop bc
    xor a
    ret

; check_idle: IY = DCB -> carry and A = 2 while it holds a request (1-4).
check_idle:
    ld a, (iy+0)
    dec a
    cp CMD_READ
    jr nc, ci_idle
    ld a, ERR_DCB_BUSY
    jr fail_code
ci_idle:
    xor a
    ret

; prepare_dcb: A = device -> IY = DCB ready for a new request: a request
; still running there is waited for (within the usual bound); our own
; keyboard read is simply replaced. Carry and A = 1 when there is no DCB.
prepare_dcb:
    call find_dcb
    ret c
    ld a, (iy+16)
    and 0x0F
    cp DEV_KEYBOARD
    jr nz, pd_other
    xor a
    ld (kbd_reading), a
    ret
pd_other:
    call check_idle
    ret nc
    call wait_done
    xor a
    ret

; issue: IY = DCB, A = command, HL = buffer, BC = length.
issue:
    ld (iy+1), l
    ld (iy+2), h
    ld (iy+3), c
    ld (iy+4), b
    ld (iy+0), a
    ret

; set_block: IY = DCB, BC:DE = block number.
set_block:
    ld (iy+5), e
    ld (iy+6), d
    ld (iy+7), c
    ld (iy+8), b
    ret

; wait_done: IY = DCB (or PCB) -> A = its completion code (bit 7 set),
; carry clear. When nothing answers for about 7 s the request is withdrawn:
; A = 9Bh and carry.
wait_done:
    push bc
    push de
    ld de, WAIT_OUTER
wd_outer:
    ld b, 0
wd_inner:
    ld a, (iy+0)
    or a
    jp m, wd_done
    djnz wd_inner
    dec de
    ld a, d
    or e
    jr nz, wd_outer
    ld a, AN_NO_ANSWER
    ld (iy+0), a
    pop de
    pop bc
    scf
    ret
wd_done:
    pop de
    pop bc
    or a
    ret

; end_device: A = device -> the END_x result for its DCB.
end_device:
    call find_dcb
    ret c
; end_status: IY = DCB -> A = its status byte (see the END_x convention).
end_status:
    ld a, (iy+0)
    or a
    jr z, es_idle
    cp AN_DONE
    ret z
    ccf
    ret
es_idle:
    ld a, ERR_DCB_IDLE
    jp fail_code

; ----------------------------------------------------------- block devices

; block_once: A = device, io_cmd = command, BC:DE = block, HL = buffer: one
; transfer, waited for -> A = completion code; carry when there is no DCB or
; nothing answered.
block_once:
    call prepare_dcb
    ret c
    call set_block
    push bc
    ld bc, BLOCK_SIZE
    ld a, (io_cmd)
    call issue
    pop bc
    jp wait_done

rd_1_block:
    push af
    ld a, CMD_READ
    jr one_block
wr_1_block:
    push af
    ld a, CMD_WRITE
one_block:
    ld (io_cmd), a
    pop af
    call block_once
    jp an_result

; read_block, write_block: io_cmd's transfer with retries. The peripheral
; link fails the first read of a block it was not asked for just before, on
; purpose, and a peripheral across a network may corrupt or refuse a transfer
; now and then, so a failure says nothing about the device until every
; attempt has failed. With no peripheral each attempt fails on the next scan
; line, so a missing device is still found at once. A request that nothing
; answers within the wait of wait_done is not tried again.
read_block:
    push af
    ld a, CMD_READ
    jr retry_block
write_block:
    push af
    ld a, CMD_WRITE
retry_block:
    ld (io_cmd), a
    pop af
    ld (io_dev), a
    ld (cur_dev), a
    ld a, BLOCK_TRIES
    ld (io_tries), a
rb_again:
    ld a, (io_dev)
    call block_once
    jp c, fail_code             ; no DCB, or no answer at all: give up
    cp AN_DONE
    jr z, rb_ok
    ld (io_code), a
    ld a, (io_tries)
    dec a
    ld (io_tries), a
    jr nz, rb_again
    ld a, (io_code)
    jp fail_code
rb_ok:
    xor a
    ret

start_rd_1_block:
    push af
    ld a, CMD_READ
    jr start_block
start_wr_1_block:
    push af
    ld a, CMD_WRITE
start_block:
    ld (io_cmd), a
    pop af
    call find_dcb
    ret c
    call check_idle
    ret c
    call set_block
    push bc
    ld bc, BLOCK_SIZE
    ld a, (io_cmd)
    call issue
    pop bc
    xor a
    ret

; ------------------------------------------------------- character devices

start_wr_ch_dev:
    call find_dcb
    ret c
    call check_idle
    ret c
    ld a, CMD_WRITE
    call issue
    xor a
    ret

start_rd_ch_dev:
    call find_dcb
    ret c
    call check_idle
    ret c
    ex de, hl
    ld a, CMD_READ
    call issue
    ex de, hl
    xor a
    ret

; ------------------------------------------------------------- printer

pr_ch:
    ld (pr_char), a
    push bc
    push hl
    ld a, DEV_PRINTER
    call prepare_dcb
    jr c, prc_done
    ld hl, pr_char
    ld bc, 1
    ld a, CMD_WRITE
    call issue
    call wait_done
prc_done:
    pop hl
    pop bc
    jp an_result

start_pr_ch:
    ld (pr_char), a
    push bc
    push hl
    ld a, DEV_PRINTER
    call find_dcb
    jr c, spc_done
    call check_idle
    jr c, spc_done
    ld hl, pr_char
    ld bc, 1
    ld a, CMD_WRITE
    call issue
    xor a
spc_done:
    pop hl
    pop bc
    ret

; text_length: HL = text ending in 0 -> BC = its length, at most 1024.
text_length:
    push hl
    ld bc, 0
tl_loop:
    ld a, (hl)
    or a
    jr z, tl_done
    inc hl
    inc bc
    ld a, b
    cp BLOCK_SIZE >> 8
    jr c, tl_loop
tl_done:
    pop hl
    ret

pr_buff:
    push bc
    call text_length
    ld a, b
    or c
    jr z, prb_empty
    ld a, DEV_PRINTER
    call prepare_dcb
    jr c, prb_done
    ld a, CMD_WRITE
    call issue
    call wait_done
prb_done:
    pop bc
    jp an_result
prb_empty:
    pop bc
    xor a
    ret

start_pr_buff:
    push bc
    call text_length
    ld a, b
    or c
    jr z, prb_empty
    ld a, DEV_PRINTER
    call find_dcb
    jr c, spb_done
    call check_idle
    jr c, spb_done
    ld a, CMD_WRITE
    call issue
    xor a
spb_done:
    pop bc
    ret

end_printer:
    ld a, DEV_PRINTER
    jp end_device

; ------------------------------------------------------- status and reset

req_kbd_stat:
    ld a, DEV_KEYBOARD
    jr request_status
req_pr_stat:
    ld a, DEV_PRINTER
request_status:
    call prepare_dcb
    jp c, fail_code
    ld (iy+0), CMD_STATUS
    call wait_done
    jp c, fail_code
    cp AN_DONE
    jp nz, fail_code
    ld a, (iy+20)
    or a
    ret

rd_dev_dep_stat:
    call find_dcb
    ret c
    ld a, (iy+20)
    or a
    ret

soft_res_kbd:
    ld a, DEV_KEYBOARD
    jr soft_res_dev
soft_res_pr:
    ld a, DEV_PRINTER
soft_res_dev:
    call prepare_dcb
    jp c, fail_code
    ld (iy+0), CMD_RESET
    call wait_done
    jp an_result

; ------------------------------------------------------------- keyboard

; start_rd_kbd: ask the keyboard for one key unless we already have.
start_rd_kbd:
    ld a, DEV_KEYBOARD
    call find_dcb
    ret c
    ld a, (kbd_reading)
    or a
    jr nz, srk_done
    push bc
    push hl
    ld hl, kbd_char
    ld bc, 1
    ld a, CMD_READ
    call issue
    pop hl
    pop bc
    ld a, 1
    ld (kbd_reading), a
srk_done:
    xor a
    ret

; end_rd_kbd: -> A = key and NZ when one has come; A = 0 and Z when not yet
; (a read is then outstanding); carry with the code when the read failed.
end_rd_kbd:
    ld a, DEV_KEYBOARD
    call find_dcb
    ret c
    ld a, (kbd_reading)
    or a
    jr z, erk_start
    ld a, (iy+0)
    cp AN_DONE
    jr z, erk_key
    jr nc, erk_failed
    or a
    jr z, erk_restart           ; someone cleared the DCB: ask again
    xor a
    ret
erk_key:
    xor a
    ld (kbd_reading), a
    ld a, (kbd_char)
    or a
    ret
erk_failed:
    push af
    xor a
    ld (kbd_reading), a
    pop af
    jp fail_code
erk_restart:
    ld (kbd_reading), a
erk_start:
    call start_rd_kbd
    xor a
    ret

; rd_kbd: waits for a key (as long as it takes: this is the user's time).
rd_kbd:
    call end_rd_kbd
    ret c
    jr z, rd_kbd
    ret

; ---------------------------------------------------------- memory map

switch_mem:
    out (PORT_MEM), a
    ld (mem_config), a
    ret

; ============================================================== video

; The video, controller and byte helpers are OS7's own (os_common.inc); the
; names below are the ones this file uses for them.
VDP_MODE_WORD:      equ vdp_r0
VRAM_ADDR_TABLE:    equ table_base

    include "os_common.inc"

vdp_write_at:       equ vid_write_addr
vdp_read_at:        equ vid_read_addr
write_register:     equ vid_reg_write
read_register:      equ vid_status
write_vram:         equ vid_vram_write
read_vram:          equ vid_vram_read
fill_vram:          equ vid_vram_fill
init_table:         equ vid_table_init
put_vram:           equ vid_table_write
get_vram:           equ vid_table_read
calc_offset:        equ vid_calc_offset
px_to_ptrn_pos:     equ vid_px_to_cell
declsn:             equ byte_dec_low
decmsn:             equ byte_dec_high
msntolsn:           equ byte_high_to_low
add816:             equ word_add_byte
turn_off_sound:     equ sound_all_off

; wr_spr_attribute: A = entries, DE = local attribute table, HL = order
; table: entry i to VRAM sprite order[i], as OS7's WR_SPR_NM_TBL.
wr_spr_attribute:
    push hl
    pop ix
    ex de, hl
    jp vid_sprites_write

; poller: A = controllers (bit 0 controller 1, bit 1 controller 2), IX = 10
; bytes: controller 2's direction (N 1, E 2, S 4, W 8), left button (40h
; pressed), right button (40h), keypad (0-9, 0Ah "*", 0Bh "#", 0Fh none) and
; spinner count, then the same for controller 1. Only the controllers asked
; for are written; their spinner counts start again from 0. Keeps BC, DE, HL
; and IX.
poller:
    push bc
    push de
    push hl
    push ix
    ld e, a
    bit 1, e
    jr z, pl_one
    ld c, 0xFF
    ld hl, spin_counts + 1
    call poll_controller
pl_one:
    bit 0, e
    jr z, pl_done
    ld bc, 5
    add ix, bc
    ld c, 0xFC
    ld hl, spin_counts
    call poll_controller
pl_done:
    pop ix
    pop hl
    pop de
    pop bc
    ret

; C = the controller's port, IX = its five bytes, HL = its spinner count.
poll_controller:
    out (0xC0), a               ; stick side
    in a, (c)
    cpl
    ld b, a
    and 0x0F
    ld (ix+0), a
    ld a, b
    and 0x40
    ld (ix+1), a
    out (0x80), a               ; keypad side
    in a, (c)
    cpl
    ld b, a
    and 0x40
    ld (ix+2), a
    ld a, b
    cpl
    call keypad_key
    ld (ix+3), a
    ld a, (hl)
    ld (hl), 0
    ld (ix+4), a
    out (0xC0), a
    ret

; update_spinner: the maskable-interrupt service of spinner controllers, as
; OS7's UPDATE_SPINNER; the counts are the ones POLLER hands out.
spin_counts:    equ 0xFD9E      ; 2 bytes: controllers 1 and 2
update_spinner:
    push hl
    ld hl, spin_counts
    call spinners_count
    pop hl
    ei
    reti


; load_ascii: our character set into the pattern table, characters 20h-7Eh.
load_ascii:
    push bc
    ld hl, (table_base + 6)
    ld de, 0x20 * 8
    add hl, de
    ex de, hl
    ld hl, font_data
    ld bc, font_data_end - font_data
    call write_vram
    pop bc
    ret

; put_ascii: BC = count, DE = VRAM address, L = first character code: the
; patterns of BC characters from there (blank outside 20h-7Eh).
put_ascii:
    call vdp_write_at
pa_loop:
    ld a, b
    or c
    ret z
    push bc
    push hl
    ld a, l
    sub 0x20
    cp 0x5F
    jr nc, pa_blank
    ld l, a
    ld h, 0
    add hl, hl
    add hl, hl
    add hl, hl
    ld bc, font_data
    add hl, bc
    ld b, 8
pa_glyph:
    ld a, (hl)
    out (PORT_VDP_DATA), a
    inc hl
    djnz pa_glyph
    jr pa_next
pa_blank:
    ld b, 8
    xor a
pa_zero:
    out (PORT_VDP_DATA), a
    djnz pa_zero
pa_next:
    pop hl
    pop bc
    inc hl
    dec bc
    jr pa_loop

; ============================================================== console

cons_init:
    push bc
    push de
    push hl
    ld (con_name), hl
    ld a, d
    ld (con_left), a
    ld a, e
    ld (con_top), a
    ld a, b
    inc a
    cp 41
    jr c, ci_cols
    ld a, 40
ci_cols:
    ld (con_cols), a
    ld a, c
    inc a
    ld (con_rows), a
    ld a, (vdp_r1)
    and 0x10
    ld a, 32
    jr z, ci_stride
    ld a, 40
ci_stride:
    ld (con_stride), a
    call con_clear
    pop hl
    pop de
    pop bc
    ret

cons_disp:
    push bc
    push de
    push hl
    ld c, a
    ld a, (con_cols)
    or a
    jr z, co_done
    ld a, c
    call con_put
    call con_advance
    jr co_done

cons_out:
    push bc
    push de
    push hl
    ld c, a
    ld a, (con_cols)
    or a
    jr z, co_done
    ld a, c
    cp 0x0D
    jr z, co_return
    cp 0x0A
    jr z, co_linefeed
    cp 0x08
    jr z, co_backspace
    cp 0x0C
    jr z, co_clear
    cp 0x20
    jr c, co_done
    cp 0x7F
    jr nc, co_done
    call con_put
    call con_advance
    jr co_done
co_return:
    xor a
    ld (con_x), a
co_linefeed:
    call con_newline
    jr co_done
co_backspace:
    ld a, (con_x)
    or a
    jr z, co_done
    dec a
    ld (con_x), a
    ld a, ' '
    call con_put
    jr co_done
co_clear:
    call con_clear
co_done:
    pop hl
    pop de
    pop bc
    ret

; con_row_addr: A = window row -> DE = VRAM address of its first column.
con_row_addr:
    push hl
    push bc
    ld hl, con_top
    add a, (hl)
    ld b, a
    ld a, (con_stride)
    ld e, a
    ld d, 0
    ld hl, (con_name)
    inc b
    jr cra_next
cra_loop:
    add hl, de
cra_next:
    djnz cra_loop
    ld a, (con_left)
    ld e, a
    add hl, de
    ex de, hl
    pop bc
    pop hl
    ret

; con_put: A = character at the cursor, the cursor stays.
con_put:
    push af
    ld a, (con_y)
    call con_row_addr
    ld a, (con_x)
    add a, e
    ld e, a
    ld a, 0
    adc a, d
    ld d, a
    call vdp_write_at
    pop af
    out (PORT_VDP_DATA), a
    ret

con_advance:
    ld a, (con_cols)
    ld b, a
    ld a, (con_x)
    inc a
    ld (con_x), a
    cp b
    ret c
    xor a
    ld (con_x), a
con_newline:
    ld a, (con_rows)
    ld b, a
    ld a, (con_y)
    inc a
    cp b
    jr nc, con_scroll
    ld (con_y), a
    ret
con_scroll:
    ld a, 1
cs_loop:
    ld hl, con_rows
    cp (hl)
    jr nc, cs_last
    push af
    call con_row_addr
    ld hl, con_row_buf
    ld a, (con_cols)
    ld c, a
    ld b, 0
    call read_vram
    pop af
    push af
    dec a
    call con_row_addr
    ld hl, con_row_buf
    ld a, (con_cols)
    ld c, a
    ld b, 0
    call write_vram
    pop af
    inc a
    jr cs_loop
cs_last:
    ld a, (con_rows)
    dec a
    jr con_blank_row

con_clear:
    xor a
    ld (con_x), a
    ld (con_y), a
cc_loop:
    ld hl, con_rows
    cp (hl)
    ret nc
    push af
    call con_blank_row
    pop af
    inc a
    jr cc_loop

; con_blank_row: A = window row: spaces all along.
con_blank_row:
    call con_row_addr
    ex de, hl
    ld a, (con_cols)
    ld e, a
    ld d, 0
    ld a, ' '
    jp fill_vram

; ============================================================== helpers

; The sound driver of OS7: SOUND_INIT, PLAY_IT, EFFECT_OVER (its
; LEAVE_EFFECT) and the two halves of SOUNDS.
    include "os7_sound.asm"
    include "eos_date.asm"
    include "eos_files.asm"

; SOUNDS: a frame of sound, PLAY_SONGS then SOUND_MAN. Z when no sound is
; active any more (every channel pointer at an inactive area).
sounds:
    call play_songs
    call sound_man
    ld hl, (PTR_TO_S_ON_1)
    ld a, (hl)
    ld hl, (PTR_TO_S_ON_2)
    and (hl)
    ld hl, (PTR_TO_S_ON_3)
    and (hl)
    ld hl, (PTR_TO_S_ON_0)
    and (hl)
    inc a
    ret

    include "font.inc"

eos_code_end:
    ds 0xFC30 - $, 0xFF

; ============================================================== jump table
; The documented EOS entry points, 3 bytes apart from FC30h.
EOS_START:           jp eos_start          ; FC30h
CONS_DISP:           jp cons_disp          ; FC33h
CONS_INIT:           jp cons_init          ; FC36h
CONS_OUT:            jp cons_out           ; FC39h
DLY_AFT_HRD_RES:     jp dly_aft_hrd_res    ; FC3Ch
END_PR_BUFF:         jp end_printer        ; FC3Fh
END_PR_CH:           jp end_printer        ; FC42h
END_RD_1_BLOCK:      jp end_device         ; FC45h
END_RD_CH_DEV:       jp end_device         ; FC48h
END_RD_KBD:          jp end_rd_kbd         ; FC4Bh
END_WR_1_BLOCK:      jp end_device         ; FC4Eh
END_WR_CH_DEV:       jp end_device         ; FC51h
GET_DCB_ADDR:        jp find_dcb           ; FC54h
EOS_FC57:            jp not_built          ; FC57h
GET_PCB_ADDR:        jp get_pcb_addr       ; FC5Ah
HARD_INIT:           jp hard_init          ; FC5Dh
HARD_RESET_NET:      jp hard_reset_net     ; FC60h
PR_BUFF:             jp pr_buff            ; FC63h
PR_CH:               jp pr_ch              ; FC66h
RD_1_BLOCK:          jp rd_1_block         ; FC69h
RD_KBD:              jp rd_kbd             ; FC6Ch
EOS_FC6F:            jp not_built          ; FC6Fh
EOS_FC72:            jp not_built          ; FC72h
EOS_FC75:            jp not_built          ; FC75h
EOS_FC78:            jp not_built          ; FC78h
RELOC_PCB:           jp reloc_pcb          ; FC7Bh
REQUEST_STATUS:      jp request_status     ; FC7Eh
REQ_KBD_STAT:        jp req_kbd_stat       ; FC81h
REQ_PR_STAT:         jp req_pr_stat        ; FC84h
EOS_FC87:            jp not_built          ; FC87h
SCAN_ACTIVE:         jp scan_active        ; FC8Ah
SOFT_INIT:           jp soft_init          ; FC8Dh
SOFT_RES_DEV:        jp soft_res_dev       ; FC90h
SOFT_RES_KBD:        jp soft_res_kbd       ; FC93h
SOFT_RES_PR:         jp soft_res_pr        ; FC96h
EOS_FC99:            jp not_built          ; FC99h
START_PR_BUFF:       jp start_pr_buff      ; FC9Ch
START_PR_CH:         jp start_pr_ch        ; FC9Fh
START_RD_1_BLOCK:    jp start_rd_1_block   ; FCA2h
START_RD_CH_DEV:     jp start_rd_ch_dev    ; FCA5h
START_RD_KBD:        jp start_rd_kbd       ; FCA8h
START_WR_1_BLOCK:    jp start_wr_1_block   ; FCABh
START_WR_CH_DEV:     jp start_wr_ch_dev    ; FCAEh
SYNC:                jp sync               ; FCB1h
WR_1_BLOCK:          jp wr_1_block         ; FCB4h
EOS_FCB7:            jp not_built          ; FCB7h
FMGR_INIT:           jp fmgr_init          ; FCBAh
INIT_TAPE_DIR:       jp init_tape_dir      ; FCBDh
OPEN_FILE:           jp open_file          ; FCC0h
CLOSE_FILE:          jp close_file         ; FCC3h
RESET_FILE:          jp reset_file         ; FCC6h
MAKE_FILE:           jp make_file          ; FCC9h
QUERY_FILE:          jp query_file         ; FCCCh
SET_FILE:            jp set_file           ; FCCFh
READ_FILE:           jp read_file          ; FCD2h
WRITE_FILE:          jp write_file         ; FCD5h
SET_DATE:            jp set_date           ; FCD8h
GET_DATE:            jp get_date           ; FCDBh
RENAME_FILE:         jp rename_file        ; FCDEh
DELETE_FILE:         jp delete_file        ; FCE1h
RD_DEV_DEP_STAT:     jp rd_dev_dep_stat    ; FCE4h
GOTO_WP:             jp goto_wp            ; FCE7h
EOS_FCEA:            jp not_built          ; FCEAh
TRIM_FILE:           jp trim_file          ; FCEDh
CHECK_FCB:           jp check_fcb          ; FCF0h
READ_BLOCK:          jp read_block         ; FCF3h
WRITE_BLOCK:         jp write_block        ; FCF6h
MODE_CHECK:          jp mode_check         ; FCF9h
SCAN_FOR_FILE:       jp scan_for_file      ; FCFCh
FILE_QUERY:          jp query_file         ; FCFFh
EOS_FD02:            jp not_built          ; FD02h
EOS_FD05:            jp not_built          ; FD05h
EOS_FD08:            jp not_built          ; FD08h
EOS_FD0B:            jp not_built          ; FD0Bh
EOS_FD0E:            jp not_built          ; FD0Eh
PORT_COLLECTION:     jp not_built          ; FD11h
SWITCH_MEM:          jp switch_mem         ; FD14h
PUT_ASCII:           jp load_ascii         ; FD17h
WRITE_VRAM:          jp write_vram         ; FD1Ah
READ_VRAM:           jp read_vram          ; FD1Dh
WRITE_REGISTER:      jp write_register     ; FD20h
READ_REGISTER:       jp read_register      ; FD23h
FILL_VRAM:           jp fill_vram          ; FD26h
INIT_TABLE:          jp init_table         ; FD29h
PUT_VRAM:            jp put_vram           ; FD2Ch
GET_VRAM:            jp get_vram           ; FD2Fh
CALC_OFFSET:         jp calc_offset        ; FD32h
PX_TO_PTRN_POS:      jp px_to_ptrn_pos     ; FD35h
LOAD_ASCII:          jp put_ascii          ; FD38h
WR_SPR_ATTRIBUTE:    jp wr_spr_attribute   ; FD3Bh
POLLER:              jp poller             ; FD3Eh
UPDATE_SPINNER:      jp update_spinner     ; FD41h
DECLSN:              jp declsn             ; FD44h
DECMSN:              jp decmsn             ; FD47h
MSNTOLSN:            jp msntolsn           ; FD4Ah
ADD816:              jp add816             ; FD4Dh
SOUND_INIT:          jp sound_init         ; FD50h
TURN_OFF_SOUND:      jp turn_off_sound     ; FD53h
PLAY_IT:             jp play_it            ; FD56h
SOUNDS:              jp sounds             ; FD59h
EFFECT_OVER:         jp leave_effect       ; FD5Ch

jump_table_end:

; Variables, stack and the PCB area start out zero.
    ds 0x10000 - $, 0
