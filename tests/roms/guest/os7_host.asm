; A cartridge that lets a test drive the system ROM: it waits at IDLE until
; the mailbox holds a command, loads the registers from it, calls the target
; address, stores the registers it got back and clears the command.
; It also counts its RST vectors and frame interrupts.
;
; Fixed addresses the test relies on:
;   0x8080 start   0x8090 IDLE   0x80C0 do_rsts   0x80D0 sound_loud
; Mailbox (RAM):
;   0x7000 command (1 = run)        0x7001 1 once the cartridge has started
;   0x7002 target address
;   0x7004 AF, BC, DE, HL, IX, IY in (F first)
;   0x7010 AF, BC, DE, HL, IX, IY out
;   0x701C frame interrupts taken (16 bits)
;   0x7031-0x7037 hits of RST 08h-38h
; Header tables: sprites 0x7100, order 0x7180, work buffer 0x71A0,
; controller data area 0x71E0.

.CMD:       equ 0x7000
.STARTED:   equ 0x7001
.TARGET:    equ 0x7002
.IN_AF:     equ 0x7004
.IN_BC:     equ 0x7006
.IN_DE:     equ 0x7008
.IN_HL:     equ 0x700A
.IN_IX:     equ 0x700C
.IN_IY:     equ 0x700E
.OUT_AF:    equ 0x7010
.OUT_BC:    equ 0x7012
.OUT_DE:    equ 0x7014
.OUT_HL:    equ 0x7016
.OUT_IX:    equ 0x7018
.OUT_IY:    equ 0x701A
.NMI_COUNT: equ 0x701C
.RST_HITS:  equ 0x7030
.READ_REGISTER: equ 0x1FDC

        org 0x8000
        db 0x55, 0xAA
        dw 0x7100, 0x7180, 0x71A0, 0x71E0
        dw start
        jp rst08
        jp rst10
        jp rst18
        jp rst20
        jp rst28
        jp rst30
        jp rst38
        jp nmi
        db "TEST CART/PRESENTS A PROBE/1999"

        ds 0x8080-$, 0xFF
start:  ld a,1
        ld (.STARTED),a
        jr idle

        ds 0x8090-$, 0xFF
idle:   ld a,(.CMD)
        or a
        jr z,idle
        call run_command
        xor a
        ld (.CMD),a
        jr idle

        ds 0x80C0-$, 0xFF
do_rsts:
        rst 0x08
        rst 0x10
        rst 0x18
        rst 0x20
        rst 0x28
        rst 0x30
        rst 0x38
        ret

        ds 0x80D0-$, 0xFF
sound_loud:
        ld a,0x90
        out (0xFF),a
        ld a,0xB0
        out (0xFF),a
        ld a,0xD0
        out (0xFF),a
        ld a,0xF0
        out (0xFF),a
        ret

run_command:
        ld hl,(.IN_AF)
        push hl
        ld ix,(.IN_IX)
        ld iy,(.IN_IY)
        ld bc,(.IN_BC)
        ld de,(.IN_DE)
        ld hl,(.IN_HL)
        pop af
        call call_target
        ld (.OUT_HL),hl
        push af
        pop hl
        ld (.OUT_AF),hl
        ld (.OUT_BC),bc
        ld (.OUT_DE),de
        ld (.OUT_IX),ix
        ld (.OUT_IY),iy
        ret
call_target:
        push hl
        ld hl,(.TARGET)
        ex (sp),hl
        ret

rst08:  push hl
        ld hl,.RST_HITS+1
        jr rst_hit
rst10:  push hl
        ld hl,.RST_HITS+2
        jr rst_hit
rst18:  push hl
        ld hl,.RST_HITS+3
        jr rst_hit
rst20:  push hl
        ld hl,.RST_HITS+4
        jr rst_hit
rst28:  push hl
        ld hl,.RST_HITS+5
        jr rst_hit
rst30:  push hl
        ld hl,.RST_HITS+6
        jr rst_hit
rst38:  push hl
        ld hl,.RST_HITS+7
rst_hit:
        inc (hl)
        pop hl
        ret

nmi:    push af
        push hl
        ld hl,(.NMI_COUNT)
        inc hl
        ld (.NMI_COUNT),hl
        call .READ_REGISTER
        pop hl
        pop af
        retn
