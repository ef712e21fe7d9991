; EOS dates: GET_DATE and SET_DATE (included by eos.asm).
;
; The date comes from the clock, AdamNet device 3 (Tolvane's own device,
; docs/tolvane-devices.md): a status request, then a read of its 9-byte
; reply (year - 1900, month, day, hour, minute, second, weekday, full year).
; Without a clock that answers, GET_DATE gives the date SET_DATE last kept in
; RAM, or fails with error 4 (no date) when none was set since EOS started.
; SET_DATE keeps the date in RAM and hands it to the clock too, which from
; then on reports that day.
;
;   GET_DATE  -> B = day (1-31), C = month (1-12), D = year - 1900; A = 0, Z
;   SET_DATE  B = day, C = month, D = year - 1900 -> A = 0, Z; error 17 for a
;             month or day out of range (nothing is kept then)
; Both keep HL and IX; GET_DATE keeps E, SET_DATE keeps BC and DE.

DEV_CLOCK:      equ 3
CLOCK_BYTES:    equ 9
ERR_NO_DATE:    equ 4

get_date:
    push de
    push hl
    ld a, DEV_CLOCK
    call prepare_dcb
    jr c, gd_ram
    ld (iy+0), CMD_STATUS       ; a peripheral without the clock refuses at once
    call wait_done
    jr c, gd_ram
    cp AN_DONE
    jr nz, gd_ram
    ld hl, clock_buf
    ld bc, CLOCK_BYTES
    ld a, CMD_READ
    call issue
    call wait_done
    jr c, gd_ram
    cp AN_DONE
    jr nz, gd_ram
    ld a, (iy+3)                ; bytes delivered
    cp 3
    jr c, gd_ram
    ld hl, clock_buf
    jr gd_answer
gd_ram:
    ld a, (date_set)
    or a
    jr z, gd_none
    ld hl, date_ram
gd_answer:                      ; HL = year, month, day
    pop de                      ; the caller's HL
    ld a, (hl)
    inc hl
    ld c, (hl)
    inc hl
    ld b, (hl)
    ex de, hl
    pop de
    ld d, a
    xor a
    ret
gd_none:
    pop hl
    pop de
    ld a, ERR_NO_DATE
    jp fail_code

set_date:
    ld a, c
    dec a
    cp 12
    jr nc, sd_range
    ld a, b
    dec a
    cp 31
    jr nc, sd_range
    push bc
    push de
    push hl
    ld hl, date_ram
    ld (hl), d
    inc hl
    ld (hl), c
    inc hl
    ld (hl), b
    ld a, 1
    ld (date_set), a
    ; The clock, when there is one, takes the same three bytes.
    ld a, DEV_CLOCK
    call prepare_dcb
    jr c, sd_done
    ld hl, date_ram
    ld bc, 3
    ld a, CMD_WRITE
    call issue
    call wait_done
sd_done:
    pop hl
    pop de
    pop bc
    xor a
    ret
sd_range:
    ld a, ERR_RANGE
    jp fail_code
