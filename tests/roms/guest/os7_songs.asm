; A cartridge that plays sounds through the system ROM's sound driver: at
; start it calls SOUND_INIT with its sound table and turns the frame
; interrupt on; it calls PLAY_IT with every sound number the test writes to
; its mailbox, and PLAY_SONGS then SOUND_MAN at every frame interrupt.
;
; Mailbox (RAM):
;   0x7000 sound number to start (the cartridge clears it once started)
;   0x7001 1 once the cartridge runs
;   0x7004, 0x7007, 0x700A  JP FREQ_SWEEP, JP ATN_SWEEP, JP LEAVE_EFFECT:
;          the test writes them before it starts the effect (sound 5)
;   0x7010 the effect's saved note (word) and sound number
; Data areas: 6 from 0x7100.
;
; Sounds (divider N: pitch = 3 579 545 / 32 / N Hz; ticks are frames):
;   1 tone 1, area 0: N 254 for 30, rest 10, N 127 for 20, N 428 for 15, end
;   2 tone 2, area 1: N 300 for 6, rest 6, again from the start
;   3 tone 1, area 2: N 200 swept +20 every 3 ticks for 5 steps, then N 150
;     with the attenuation 0 swept +3 every 2 ticks for 5 steps (12 ticks), end
;   4 noise, area 3: control 5 (white, rate 1), attenuation 2 swept +2 every
;     3 ticks for 4 steps, 20 ticks, end
;   5 tone 3, area 4: the effect below, then N 254 for 10, end
;   6 tone 2, area 1: only the code "start again"

.CMD:           equ 0x7000
.STARTED:       equ 0x7001
.FREQ_SWEEP:    equ 0x7004
.ATN_SWEEP:     equ 0x7007
.LEAVE_EFFECT:  equ 0x700A
.FX_NEXT:       equ 0x7010
.FX_NUMBER:     equ 0x7012
.AREAS:         equ 0x7100
.AREA_COUNT:    equ 6

.PLAY_SONGS:    equ 0x1F61
.WRITE_REGISTER: equ 0x1FD9
.READ_REGISTER: equ 0x1FDC
.SOUND_INIT:    equ 0x1FEE
.PLAY_IT:       equ 0x1FF1
.SOUND_MAN:     equ 0x1FF4

        org 0x8000
        db 0x55, 0xAA
        dw 0, 0, 0, 0
        dw start
        ds 0x8021-$, 0xC9               ; RST vectors: return
        jp nmi

start:
        ld b,.AREA_COUNT
        ld hl,sound_table
        call .SOUND_INIT
        ld bc,0x01A0                    ; R1: 16 KiB, blanked, frame interrupt on
        call .WRITE_REGISTER
        ld a,1
        ld (.STARTED),a
idle:
        ld a,(.CMD)
        or a
        jr z,idle
        ld b,a
        call .PLAY_IT
        xor a
        ld (.CMD),a
        jr idle

nmi:
        push af
        push bc
        push de
        push hl
        push ix
        push iy
        call .PLAY_SONGS
        call .SOUND_MAN
        call .READ_REGISTER
        pop iy
        pop ix
        pop hl
        pop de
        pop bc
        pop af
        retn

sound_table:
        dw song, .AREAS
        dw loop, .AREAS+10
        dw sweeps, .AREAS+20
        dw noise, .AREAS+30
        dw with_effect, .AREAS+40
        dw only_repeat, .AREAS+10

song:
        db 0x40, 254, 0x00, 30          ; tone 1, attenuation 0
        db 0x60 | 10                    ; rest
        db 0x40, 127, 0x00, 20
        db 0x40, 428 & 0xFF, 428 >> 8, 15
        db 0x50                         ; end
loop:
        db 0x80, 300 & 0xFF, 300 >> 8, 6
        db 0xA0 | 6
        db 0x98                         ; again
sweeps:
        db 0x41, 200, 0x00, 5, 0x33, 20 ; steps, prescaler 3:3, step +20
        db 0x42, 150, 0x00, 12, 0x35, 0x22 ; step +3 x 5, prescaler 2:2
        db 0x50
noise:
        db 0x02, 0x25, 20, 0x24, 0x33   ; attenuation 2, control 5
        db 0x10
with_effect:
        db 0xC4
        dw effect
        db 0xC0, 254, 0x00, 10
        db 0xD0
only_repeat:
        db 0x98

; The effect: divider 500 falling by 100 every 5 ticks for 4 steps, its
; attenuation 0 rising by 1 at each of them; then back to the sound.
effect:
        ld (.FX_NEXT),hl                ; +0: 7 bytes keep the note and number
        ld (.FX_NUMBER),a
        ret
        ld a,(.FX_NUMBER)               ; +7: each pass
        bit 7,a
        jr nz,.fx_running
        set 7,a
        ld (.FX_NUMBER),a
        ld (ix+3),500 & 0xFF
        ld (ix+4),500 >> 8              ; attenuation 0
        ld (ix+5),4                     ; steps
        ld (ix+6),0x55                  ; prescaler 5:5
        ld (ix+7),-100
        ld (ix+8),0x14                  ; attenuation +1, 4 steps
        ld (ix+9),0x55
        ret
.fx_running:
        call .ATN_SWEEP
        call .FREQ_SWEEP
        ret nz
        ld de,.FX_NUMBER
        ld hl,(.FX_NEXT)
        jp .LEAVE_EFFECT
