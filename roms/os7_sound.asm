; OS7 sound driver (included by os7.asm, and by eos.asm for the ADAM's same
; routines): songs and sound effects written in the console's sound data
; format, played on the SN76489 once a frame.
;
; The cartridge hands SOUND_INIT a sound table: 4 bytes per sound, sound 1
; first, each the address of the sound's note list and the address of the
; 10-byte data area (RAM) it plays in. The data areas follow one another,
; the one of sound 1 first, and a byte 00h after the last ends them. Several
; sounds may share an area: the one started last plays there. Of the areas
; active on one channel, the last in memory order is heard; the others run
; on unheard.
;
; A data area:
;   0    bits 7-6 channel (0 noise, 1-3 tone generators 1-3), bits 5-0 the
;        sound number (1-61); FFh inactive; number 62: an effect routine
;        owns the area
;   1-2  the next note of the list (while an effect runs: the routine)
;   3    tone divider bits 7-0 (pitch = 3 579 545 / 32 / divider Hz)
;   4    attenuation in bits 7-4 (0 loudest, 15 off); tone: divider bits 9-8
;        in bits 1-0; noise: the noise control in bits 2-0
;   5    ticks left; while the pitch sweeps: sweep steps left (0 = 256)
;   6    pitch-sweep prescaler: reload in bits 7-4, count in bits 3-0 (0 = 16)
;   7    signed step added to the divider; 0 = fixed pitch
;   8    signed attenuation step in bits 7-4, steps left in bits 3-0
;        (0 = 16); the whole byte 0 = no attenuation sweep
;   9    attenuation-sweep prescaler: reload in bits 7-4, count in bits 3-0
; A tick is one SOUND_MAN call, normally one frame. A prescaler counts its
; ticks down and acts when its count runs out, then starts again from the
; reload: the first step comes after the initial count, later ones after the
; reload.
;
; A note list: each entry starts with a header byte, bits 7-6 the channel.
;   xx1ddddd          rest: silence for d ticks
;   xx0000tt ...      note of type t, then: divider bits 7-0, attenuation
;                     (bits 7-4) with divider bits 9-8 or the noise control,
;                     ticks (or sweep steps); type 1 and 3 add the pitch
;                     prescaler and step (bytes 6 and 7 of the area), type 2
;                     and 3 the attenuation step and prescaler (bytes 8, 9).
;                     A type-2 note on the noise channel has no divider byte.
;   xx010000          end: the area goes inactive
;   xx011000          start again from the first note of the sound
;   xx000100 lo hi    special effect: the routine at hi:lo takes the area
;   anything else     ends the sound
;
; Special effects. The routine's first 7 bytes store HL (the note after the
; effect) and A (the sound number) for it and return; the driver calls them
; once, then calls routine + 7 with IX = the area for the first pass at once
; and again at every tick. The routine sets bytes 3 and 4 of the area, which
; PLAY_SONGS sends, and may count bytes 5-9 down with FREQ_SWEEP and
; ATN_SWEEP. When it is done it calls LEAVE_EFFECT (DE = where it keeps the
; sound number, bit 7 free for its own use; HL = the saved note; IX = the
; area): the sound goes on with that note. EFXOVER ends the sound instead.
;
; Entry points (unlisted registers are kept):
;   SOUND_INIT  B = number of data areas, HL = sound table: all generators
;               silent, the areas inactive and closed by 00h. AF BC DE HL
;   PLAY_IT     B = sound number 1-61: the sound starts from its first note,
;               unless it is already playing. Heard from the next
;               PLAY_SONGS. AF BC DE HL
;   SOUND_MAN   every frame after PLAY_SONGS: one tick of every sound, then
;               the channel pointers follow. Writes nothing to the chip.
;               AF BC DE HL (and what effect routines change)
;   PLAY_SONGS  every frame before SOUND_MAN: each generator gets the
;               divider and attenuation of the area its pointer names, or
;               silence; the noise control only when it changes (sending it
;               restarts the noise). AF BC DE HL
;   FREQ_SWEEP  IX = area: one tick of the note's length and pitch sweep;
;               Z when the note is over. AF DE HL
;   ATN_SWEEP   IX = area: one tick of the attenuation sweep; Z when there
;               is no sweep (any more). AF B
;   LEAVE_EFFECT  DE, HL, IX as above. AF BC DE HL
;   EFXOVER     IX = area: the effect's sound ends. AF BC DE HL
;   sound_channels  the channel pointers brought up to date. AF BC DE HL

; RAM: 11 bytes at SOUND_RAM, which the including ROM sets (OS7: 7020h, in
; the cartridge's RAM as the console's documentation places it). They must
; start out zero or be set by SOUND_INIT before the other entries are used.
PTR_TO_LST_OF_SND_ADDRS: equ SOUND_RAM      ; the sound table
PTR_TO_S_ON_1:      equ SOUND_RAM + 2       ; area heard on tone generator 1
PTR_TO_S_ON_2:      equ SOUND_RAM + 4       ; ... tone generator 2
PTR_TO_S_ON_3:      equ SOUND_RAM + 6       ; ... tone generator 3
PTR_TO_S_ON_0:      equ SOUND_RAM + 8       ; ... the noise generator
SAVE_CTRL:          equ SOUND_RAM + 10      ; noise control last sent, FFh none

.PSG:               equ 0xFF        ; the sound chip's port
.EFFECT:            equ 62          ; sound number of an area an effect owns
.MAX_AREAS:         equ 64          ; a list that lost its 00h stops here
.REPEAT:            equ 0x18

sound_init:
        push    hl
        inc     hl
        inc     hl
        ld      a,(hl)
        inc     hl
        ld      h,(hl)
        ld      l,a                     ; HL = the area of sound 1
        ld      de,10
        inc     b
        jr      .si_count
.si_area:
        ld      (hl),0xFF
        add     hl,de
.si_count:
        djnz    .si_area
        ld      (hl),0
        pop     hl
        ld      (PTR_TO_LST_OF_SND_ADDRS),hl
        ld      a,0xFF
        ld      (SAVE_CTRL),a
        ld      hl,.sound_dummy
        ld      (PTR_TO_S_ON_1),hl
        ld      (PTR_TO_S_ON_2),hl
        ld      (PTR_TO_S_ON_3),hl
        ld      (PTR_TO_S_ON_0),hl
        ld      a,0x9F                  ; attenuation 15: 9Fh, BFh, DFh, FFh
.si_silence:
        out     (.PSG),a
        add     a,0x20
        jr      nc,.si_silence
        ret

play_it:
        ld      hl,(PTR_TO_LST_OF_SND_ADDRS)
        ld      a,h
        or      l
        ret     z                       ; no sound table yet
        ld      a,b
        dec     a
        cp      61
        ret     nc                      ; 0 and 62-255 name no sound
        push    ix
        push    iy                      ; for an effect routine
        call    .sound_entry
        ld      a,(ix+0)                ; FFh and 00h never match 1-61
        and     0x3F
        cp      b
        jr      z,.pi_done              ; already playing
        ld      (ix+0),0xFF             ; off while it loads, for SOUND_MAN
        ld      a,b
        call    .note_load_number
        call    sound_channels
.pi_done:
        pop     iy
        pop     ix
        ret

sound_man:
        push    ix
        push    iy                      ; for effect routines
        call    .first_area
        jr      z,.sm_done
        ld      b,.MAX_AREAS
.sm_area:
        ld      a,(ix+0)
        or      a
        jr      z,.sm_done
        inc     a
        jr      z,.sm_next
        push    bc
        push    ix
        call    .area_tick
        pop     ix
        pop     bc
.sm_next:
        ld      de,10
        add     ix,de
        djnz    .sm_area
.sm_done:
        call    sound_channels
        pop     iy
        pop     ix
        ret

; One tick of the active area at IX.
.area_tick:
        ld      a,(ix+0)
        and     0x3F
        cp      .EFFECT
        jp      z,.effect_pass
        call    atn_sweep
        call    freq_sweep
        ret     nz
        ld      l,(ix+1)
        ld      h,(ix+2)
        ; the note is over: on to the next

; Loads the note at HL into the area at IX; the sound number is taken from
; byte 0 (note_load) or from A (.note_load_number). Byte 0 is written last,
; so that a SOUND_MAN interrupting PLAY_IT finds the area off or ready.
; AF BC DE HL
note_load:
        ld      a,(ix+0)
.note_load_number:
        and     0x3F
        ld      c,a                     ; C = sound number
.nl_header:
        ld      a,(hl)
        inc     hl
        ld      e,a                     ; E = header
        and     0xC0
        or      c
        ld      d,a                     ; D = byte 0 once loaded
        bit     5,e
        jr      nz,.nl_rest
        ld      a,e
        and     0x3F
        cp      0x04
        jr      z,.nl_effect
        cp      .REPEAT
        jr      z,.nl_repeat
        jr      nc,.nl_off              ; end (10h) and unknown codes
        cp      0x04
        jr      nc,.nl_off
        ld      a,e                     ; a note of type 0-3
        and     0xC3
        cp      0x02
        jr      z,.nl_no_divider        ; noise, swept volume
        ld      a,(hl)
        inc     hl
        ld      (ix+3),a
.nl_no_divider:
        ld      a,(hl)
        inc     hl
        ld      (ix+4),a
        ld      a,(hl)
        inc     hl
        ld      (ix+5),a
        call    .nl_sweeps_off
        bit     0,e
        jr      z,.nl_pitch_fixed
        ld      a,(hl)
        inc     hl
        ld      (ix+6),a
        ld      a,(hl)
        inc     hl
        ld      (ix+7),a
.nl_pitch_fixed:
        bit     1,e
        jr      z,.nl_loaded
        ld      a,(hl)
        inc     hl
        ld      (ix+8),a
        ld      a,(hl)
        inc     hl
        ld      (ix+9),a
        jr      .nl_loaded
.nl_rest:
        ld      a,e
        and     0x1F
        ld      (ix+5),a
        ld      a,(ix+4)
        or      0xF0                    ; attenuation off, the rest kept
        ld      (ix+4),a
        call    .nl_sweeps_off
.nl_loaded:
        ld      (ix+1),l
        ld      (ix+2),h
        ld      (ix+0),d
        ret
.nl_repeat:
        push    bc
        push    ix
        ld      a,c
        dec     a
        call    .sound_entry            ; HL = the first note
        pop     ix
        pop     bc
        ld      a,(hl)
        and     0x3F
        cp      .REPEAT
        jr      nz,.nl_header           ; (a list of only a repeat ends)
.nl_off:
        ld      (ix+0),0xFF
        ret
.nl_effect:
        ld      a,d
        or      0x3F
        xor     0x3F ^ .EFFECT          ; channel bits and number 62
        ld      e,(hl)
        inc     hl
        ld      d,(hl)                  ; DE = the routine
        inc     hl
        ld      (ix+1),e
        ld      (ix+2),d
        ld      (ix+0),a
        ld      a,c                     ; A = number, HL = the note after it
        push    ix
        call    .call_de
        pop     ix
; The effect routine's pass for the area at IX: routine + 7.
.effect_pass:
        ld      l,(ix+1)
        ld      h,(ix+2)
        ld      de,7
        add     hl,de
        jp      (hl)
.call_de:
        push    de
        ret
.nl_sweeps_off:
        xor     a
        ld      (ix+6),a
        ld      (ix+7),a
        ld      (ix+8),a
        ld      (ix+9),a
        ret

; A = sound number - 1 -> HL = its note list, IX = its data area. AF DE
.sound_entry:
        ld      hl,(PTR_TO_LST_OF_SND_ADDRS)
        add     a,a
        add     a,a
        ld      e,a
        ld      d,0
        add     hl,de
        ld      e,(hl)
        inc     hl
        ld      d,(hl)
        inc     hl
        ld      a,(hl)
        inc     hl
        ld      h,(hl)
        ld      l,a
        push    hl
        pop     ix
        ex      de,hl
        ret

; IX = the data area of sound 1 (the first area) and NZ; Z when there is no
; sound table. AF HL
.first_area:
        ld      hl,(PTR_TO_LST_OF_SND_ADDRS)
        ld      a,h
        or      l
        ret     z
        inc     hl
        inc     hl
        ld      a,(hl)
        inc     hl
        ld      h,(hl)
        ld      l,a
        push    hl
        pop     ix
        ret

; Each channel pointer at the last active area on its channel, or at the
; inactive dummy. One instruction writes each pointer, so PLAY_SONGS in the
; frame interrupt never sees half of one.
sound_channels:
        ld      c,0x40
        call    .last_on_channel
        ld      (PTR_TO_S_ON_1),hl
        ld      c,0x80
        call    .last_on_channel
        ld      (PTR_TO_S_ON_2),hl
        ld      c,0xC0
        call    .last_on_channel
        ld      (PTR_TO_S_ON_3),hl
        ld      c,0x00
        call    .last_on_channel
        ld      (PTR_TO_S_ON_0),hl
        ret
; C = channel bits -> HL = the last area active on them, or the dummy. AF B DE
.last_on_channel:
        push    ix
        call    .first_area
        ld      hl,.sound_dummy
        jr      z,.lc_done
        ld      b,.MAX_AREAS
        ld      de,10
.lc_area:
        ld      a,(ix+0)
        or      a
        jr      z,.lc_done
        inc     a
        jr      z,.lc_next
        dec     a
        and     0xC0
        cp      c
        jr      nz,.lc_next
        push    ix
        pop     hl
.lc_next:
        add     ix,de
        djnz    .lc_area
.lc_done:
        pop     ix
        ret

.sound_dummy:   db 0xFF                 ; the area of a channel with none

play_songs:
        ld      hl,(PTR_TO_LST_OF_SND_ADDRS)
        ld      a,h
        or      l
        ret     z                       ; no sound table yet
        ld      hl,(PTR_TO_S_ON_1)
        ld      bc,0x0040               ; B = generator in the chip's bits 6-5,
        call    .ps_tone                ; C = channel in byte 0's bits 7-6
        ld      hl,(PTR_TO_S_ON_2)
        ld      bc,0x2080
        call    .ps_tone
        ld      hl,(PTR_TO_S_ON_3)
        ld      bc,0x40C0
        call    .ps_tone
        ld      hl,(PTR_TO_S_ON_0)
        ld      c,0x00
        call    .ps_active
        ld      a,0x0F
        jr      nz,.ps_noise_level
        call    .ps_level               ; HL = byte 4
        cp      0x0F
        jr      z,.ps_noise_level       ; silent: its control can wait
        ld      b,a
        ld      a,(hl)
        and     0x07
        ld      hl,SAVE_CTRL
        cp      (hl)
        jr      z,.ps_noise_same
        ld      (hl),a
        or      0xE0
        out     (.PSG),a
.ps_noise_same:
        ld      a,b
.ps_noise_level:
        or      0xF0
        out     (.PSG),a
        ret

; Tone generator B (bits 6-5 of its commands), channel bits C, area at HL.
.ps_tone:
        call    .ps_active
        ld      a,0x0F
        jr      nz,.ps_tone_level
        inc     hl
        inc     hl
        inc     hl
        ld      e,(hl)                  ; divider bits 7-0
        ld      a,e
        and     0x0F
        or      0x80
        or      b
        out     (.PSG),a                ; bits 3-0
        inc     hl
        ld      a,(hl)
        and     0x03
        ld      d,a
        ld      a,e
        srl     d
        rra
        srl     d
        rra
        rrca
        rrca
        and     0x3F
        out     (.PSG),a                ; bits 9-4
        call    .ps_attenuation
.ps_tone_level:
        or      0x90
        or      b
        out     (.PSG),a
        ret

; HL = area -> HL = its byte 4, A = its attenuation. AF HL
.ps_level:
        inc     hl
        inc     hl
        inc     hl
        inc     hl
.ps_attenuation:
        ld      a,(hl)
        rrca
        rrca
        rrca
        rrca
        and     0x0F
        ret

; Z when the area at HL is active on channel bits C. AF
.ps_active:
        ld      a,(hl)
        inc     a
        jr      z,.pa_off
        dec     a
        and     0xC0
        cp      c
        ret
.pa_off:
        dec     a                       ; FFh, NZ
        ret

freq_sweep:
        ld      a,(ix+7)
        or      a
        jr      nz,.fs_swept
        dec     (ix+5)                  ; fixed pitch: one tick less
        ret
.fs_swept:
        ld      a,(ix+6)
        call    .prescale
        ld      (ix+6),a
        ret     nz
        ld      a,(ix+7)                ; a step: the divider moves
        ld      e,a
        add     a,a
        sbc     a,a
        ld      d,a
        ld      a,(ix+4)
        and     0x03
        ld      h,a
        ld      l,(ix+3)
        add     hl,de
        ld      (ix+3),l
        ld      a,h
        and     0x03
        ld      h,a
        ld      a,(ix+4)
        and     0xFC
        or      h
        ld      (ix+4),a
        dec     (ix+5)
        ret

atn_sweep:
        ld      a,(ix+8)
        or      a
        ret     z
        push    hl
        ld      a,(ix+9)
        call    .prescale
        ld      (ix+9),a
        jr      nz,.as_done
        ld      a,(ix+8)                ; a step: the attenuation moves
        sra     a
        sra     a
        sra     a
        sra     a
        ld      b,a
        ld      a,(ix+4)
        rrca
        rrca
        rrca
        rrca
        and     0x0F
        add     a,b
        jp      p,.as_not_below
        xor     a
.as_not_below:
        cp      0x10
        jr      c,.as_in_range
        ld      a,0x0F
.as_in_range:
        rlca
        rlca
        rlca
        rlca
        ld      b,a
        ld      a,(ix+4)
        and     0x0F
        or      b
        ld      (ix+4),a
        ld      a,(ix+8)                ; one step less; none left: no sweep
        ld      b,a
        dec     a
        and     0x0F
        jr      z,.as_last
        ld      l,a
        ld      a,b
        and     0xF0
        or      l                       ; NZ
.as_last:
        ld      (ix+8),a
.as_done:
        pop     hl
        ret

; A = reload (bits 7-4) and count (bits 3-0): the count one less, or, when it
; runs out, the reload again and Z. AF
.prescale:
        push    bc
        ld      b,a
        and     0xF0
        ld      c,a
        ld      a,b
        dec     a
        and     0x0F
        jr      z,.pr_reload
        or      c                       ; NZ
        pop     bc
        ret
.pr_reload:
        ld      a,c
        rrca
        rrca
        rrca
        rrca
        or      c
        pop     bc
        cp      a                       ; Z
        ret

leave_effect:
        ld      a,(de)
        call    .note_load_number
        jp      sound_channels

effect_over:
        ld      (ix+0),0xFF
        jp      sound_channels
