; A ColecoVision cartridge that plays one steady tone: SN76489 channel 0 with
; period 0x100 (3 579 545 / (32 x 256) = 436.96 Hz) at full volume, the other
; channels silent.
        org 0x8000
        db 0x55, 0xAA           ; start at once
        dw 0, 0, 0, 0
        dw start
        ds 0x8021 - $, 0xC9     ; RST vectors: return
        retn                    ; NMI vector (the display never enables it)
start:  di
        ld sp, 0x73B9
        ld a, 0x80              ; tone 0 period, low 4 bits = 0
        out (0xFF), a
        ld a, 0x10              ; high 6 bits = 0x10 -> period 0x100
        out (0xFF), a
        ld a, 0x90              ; tone 0 attenuation 0
        out (0xFF), a
        ld a, 0xBF              ; tones 1 and 2 and the noise silent
        out (0xFF), a
        ld a, 0xDF
        out (0xFF), a
        ld a, 0xFF
        out (0xFF), a
spin:   jr spin
        ds 0x9000 - $, 0xFF
