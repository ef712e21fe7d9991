; Plays one note through the EOS sound entries: SOUND_INIT, PLAY_IT, then
; SOUNDS once a frame (the video frame flag polled, its interrupt off) until
; SOUNDS reports with Z that nothing plays any more. Started with EOS in
; place (the word processor's memory map).
;   0x97FD  SOUNDS calls made (word)    0x97FF  5Ah when finished
    include "../../../roms/eos_entries.inc"

calls:      equ 0x97FD
phase:      equ 0x97FF
areas:      equ 0x9800

    org 0x9000

start:
    ld bc, 0x0180           ; R1: 16 KiB, blanked, no frame interrupt
    call WRITE_REGISTER
    ld b, 2
    ld hl, table
    call SOUND_INIT
    ld b, 1
    call PLAY_IT
    ld hl, 0
    ld (calls), hl
frame:
    call READ_REGISTER
    rlca
    jr nc, frame            ; wait for the frame flag
    call SOUNDS
    ld hl, (calls)
    inc hl
    ld (calls), hl
    jr nz, frame
    ld a, 0x5A
    ld (phase), a
idle:
    jr idle

table:
    dw song, areas
    dw song, areas + 10
song:
    db 0x40, 254, 0x00, 20  ; tone 1, 440 Hz for 20 ticks
    db 0x50
