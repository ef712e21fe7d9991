; Vessaro boot disk: block 0 of a disk image, the program EOS starts after
; reading it to C800h (internal RAM everywhere, B = the device it came from).
;
; It sets up the 40-column text screen through the EOS video services, opens
; an EOS console over the whole screen, shows who it is and where it was
; loaded from, then echoes every key it reads through RD_KBD to the console
; (RETURN starts a new line, BACK SPACE rubs out).
;
; Memory use: the program C800h-CBFFh (this block), its stack below it (top
; C800h), the device number at boot_dev. Video RAM: names at 0000h, patterns
; at 0800h. Interrupts stay disabled. Entry: C800h, B = device number.

    include "eos_entries.inc"

NAMES:          equ 0x0000
PATTERNS:       equ 0x0800
CR:             equ 0x0D

    org 0xC800

boot:
    ld sp, boot
    ld a, b
    ld (boot_dev), a
    ld b, 0
    ld c, 0x00
    call WRITE_REGISTER
    ld b, 1
    ld c, 0x90                  ; text mode, display off while drawing
    call WRITE_REGISTER
    ld b, 7
    ld c, 0xF1                  ; white on black
    call WRITE_REGISTER
    ld a, 2
    ld hl, NAMES
    call INIT_TABLE
    ld a, 3
    ld hl, PATTERNS
    call INIT_TABLE
    ld hl, PATTERNS
    ld de, 0x800
    xor a
    call FILL_VRAM
    ld bc, 0x5F                 ; the character set, 20h-7Eh
    ld de, PATTERNS + 0x20 * 8
    ld hl, 0x20
    call LOAD_ASCII
    ld b, 39                    ; the console: 40 x 24 from the top left
    ld c, 23
    ld d, 0
    ld e, 0
    ld hl, NAMES
    call CONS_INIT
    ld b, 1
    ld c, 0xD0                  ; display on
    call WRITE_REGISTER
    ld hl, txt_hello
    call print
    ld a, (boot_dev)
    and 0x0F
    cp 10
    jr c, digit
    add a, 'A' - '0' - 10
digit:
    add a, '0'
    call CONS_OUT
    ld a, CR
    call CONS_OUT
    ld hl, txt_type
    call print
echo:
    call RD_KBD
    jr c, echo
    call CONS_OUT
    jr echo

; print: HL = text ending in 0, through the console.
print:
    ld a, (hl)
    or a
    ret z
    call CONS_OUT
    inc hl
    jr print

txt_hello:  db "VESSARO BOOT DISK OK", CR
            db "LOADED FROM DEVICE ", 0
txt_type:   db "TYPE ON THE KEYBOARD:", CR, 0
boot_dev:   db 0

    ds 1024 - ($ - 0xC800), 0
