; A program for a bare Z80 on flat RAM whose ports raise interrupts:
;   OUT 0x10  maskable interrupt line := bit 0 (vector byte 0x20)
;   OUT 0x11  NMI
;   OUT 0x12  logged with the T-state count
;   IN  0x13  logged; IN 0x14 also asserts the maskable line
; It takes interrupts at every kind of moment the processor must notice one:
; right after the port write that raises it, one instruction after EI (also
; behind a DD prefix), out of HALT, after RETN gives IFF1 back, in modes 1
; and 2; and it reads and writes R in between.

irq_on: equ 0x10
nmi:    equ 0x11
log:    equ 0x12
probe:  equ 0x13
probe_irq: equ 0x14
flag:   equ 0x8000                  ; 1: the NMI handler asserts the line

        org 0
        jp start

        ds 0x38 - $, 0
mode1:  push af
        xor a
        out (irq_on), a             ; release the line
        ld a, r
        out (log), a
        pop af
        ei
        reti

        ds 0x66 - $, 0
nmi_entry:
        push af
        ld a, r
        out (log), a
        ld a, (flag)
        out (irq_on), a             ; with IFF1 off, the line waits for RETN
        pop af
        retn

mode2:  push af
        xor a
        out (irq_on), a
        ld a, i
        out (log), a
        pop af
        ei
        reti

start:  ld sp, 0xF000
        ld hl, mode2
        ld (0x9020), hl
        im 1

loop:   ei                          ; raised by the port write, taken after it
        ld a, 1
        out (irq_on), a
        nop

        di                          ; raised while disabled: one instruction after EI
        ld a, 1
        out (irq_on), a
        ei
        inc a
        ld a, r
        out (log), a

        di                          ; the same behind a DD prefix
        ld a, 1
        out (irq_on), a
        db 0xDD, 0xFB
        inc a
        ld a, r
        out (log), a

        di                          ; pending before EI and HALT: HALT ends at once
        ld a, 1
        out (irq_on), a
        ei
        halt

        ld a, 1                     ; NMI from a port; its handler asserts the
        ld (flag), a                ; line, which RETN's IFF1 lets in
        ei
        out (nmi), a
        xor a
        ld (flag), a

        in a, (probe_irq)           ; raised by a port read
        nop

        ld a, 0x90                  ; mode 2
        ld i, a
        im 2
        ld c, irq_on
        ld a, 1
        out (c), a                  ; raised by an ED port write
        im 1

        di                          ; R written and read, block I/O to the log
        ld a, 0x85
        ld r, a
        ld a, r
        out (log), a
        ld hl, 0
        ld b, 8
        ld c, log
        otir
        ld c, probe
        in e, (c)
        ld c, nmi
        out (c), a                  ; NMI from an ED port write

        ld ix, 0x8100               ; prefixed work between the events
        ld b, 20
work:   inc (ix + 1)
        ld a, (ix + 1)
        db 0xFD, 0xDD, 0x77, 0x02   ; LD (IX+2),A behind FD DD
        ex af, af'
        djnz work
        jp loop
