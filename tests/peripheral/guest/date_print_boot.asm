; A boot block for the peripheral tests: asks EOS for the date (the clock of
; the peripheral), sets one and asks again, then prints a line and a page
; break through PR_BUFF. Results at 9000h: the first GET_DATE's B, C, D, A, F;
; SET_DATE's A, F; the second GET_DATE's B, C, D, A, F; PR_BUFF's A, F; then
; 9010h = 5Ah when all is done, after which the border changes colour for
; ever.
    include "../../../roms/eos_entries.inc"

results:    equ 0x9000
done:       equ 0x9010

    org 0xC800

boot:
    ld sp, boot
    ld ix, results
    call GET_DATE
    call keep_date
    ld b, 15                    ; 15 June 1999
    ld c, 6
    ld d, 99
    call SET_DATE
    call keep_af
    call GET_DATE
    call keep_date
    ld hl, text
    call PR_BUFF
    call keep_af
    ld a, 0x5A
    ld (done), a
    ; The border keeps changing colour, so that every frame is a new picture
    ; and the test's frame callback keeps looking.
    ld c, 0
idle:
    ld b, 7
    call WRITE_REGISTER
    inc c
    jr idle

keep_date:
    ld (ix+0), b
    ld (ix+1), c
    ld (ix+2), d
    inc ix
    inc ix
    inc ix
keep_af:
    push af
    pop hl
    ld (ix+0), h
    ld (ix+1), l
    inc ix
    inc ix
    ret

text:
    db "PRINTED BY EOS", 0x0D, 0x0A, 0x0C, 0
