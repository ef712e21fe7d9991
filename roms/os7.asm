; Vessaro ColecoVision system ROM (8 KiB at 0x0000-0x1FFF).
;
; What it does at reset: interrupts off, SP = 0x73B9, the video chip in
; Graphics I with the display blanked and its interrupt off, the SN76489
; silenced; then the cartridge header at 0x8000 decides:
;   0x55 0xAA  jump to the start address (0x800A) at once;
;   0xAA 0x55  set up the OS (random seed, controller buffers, flags, video
;              memory cleared, Graphics I tables, character set), show our
;              title screen for 180 frames (3 s), blank it and jump to the
;              start address;
;   otherwise  show the "no cartridge" screen and wait there for ever, taking
;              the frame interrupt.
;
; Vectors
;   0x0000 reset; 0x0008-0x0030 RST 08h-30h jump to 0x800C, 0x800F, 0x8012,
;   0x8015, 0x8018, 0x801B; 0x0038 (RST 38h and the maskable interrupt) jumps
;   to 0x801E; 0x0066 (the frame interrupt, NMI) jumps to 0x8021. Without a
;   cartridge (neither signature at 0x8000) RST 38h returns and the NMI reads
;   the video status and returns.
;   0x0069 AMERICA: frames per second (60).
;   0x006A ASCII_TABLE: address of the pattern of "A" in our character set;
;   0x006C NUMBER_TABLE: address of the pattern of "0". Both point into the
;   one 8-byte-per-character set 0x1D-0x7F (font.inc), placed so that
;   character 0x1D is at 0x158B and 0x20 at 0x15A3, where programs copy it
;   from; ASCII_TABLE + (c - 0x41) * 8 is the pattern of any character c.
;
; RAM (the console's 1 KiB at 0x7000-0x73FF)
;   0x7000-0x73B8  the cartridge's; the OS stack grows down from 0x73B9
;   0x7020-0x702A  inside it, the sound driver's block (os7_sound.asm)
;   0x73B9         STACK: top of the OS stack (SP at reset)
;   0x73BA-0x73C2  PARAM_AREA: parameters of the Pascal (...P) entries
;   0x73C3-0x73C4  VDP_MODE_WORD: copies of video registers 0 and 1
;   0x73C5         VDP_STATUS_BYTE: kept by the cartridge, not by the OS
;   0x73C6         DEFER_WRITES      0x73C7 MUX_SPRITES
;   0x73C8-0x73C9  RAND_NUM: the last RAND_GEN result
;   0x73CA-0x73D2  deferred-write queue: QUEUE_SIZE, QUEUE_HEAD, QUEUE_TAIL,
;                  HEAD_ADDRESS, TAIL_ADDRESS, BUFFER
;   0x73D3-0x73D4  TIMER_TABLE_BASE   0x73D5-0x73D6 NEXT_TIMER_DATA
;   0x73D7-0x73EA  DBNCE_BUFF: per controller five (last seen, accepted)
;                  pairs: fire, joystick, spinner, arm, keypad
;   0x73EB-0x73EC  SPIN_SW0_CT, SPIN_SW1_CT   0x73ED STROBE_FLG
;   0x73EE-0x73F1  controller bytes as CONTROLLER_SCAN read them, a set bit
;                  meaning pressed (the port bytes inverted): S0_C0 stick
;                  side of controller 0, S0_C1 stick side of controller 1,
;                  S1_C0 keypad side of controller 0, S1_C1 of controller 1
;   0x73F2-0x73FB  VRAM_ADDR_TABLE: base of the sprite attribute, sprite
;                  pattern, name, pattern and colour tables (table codes 0-4)
;   0x73FC-0x73FF  SAVE_TEMP, SAVED_COUNT (scratch)
;
; Entry points (0x1F61-0x1FFD, a JP each); unlisted registers are kept.
;   TURN_OFF_SOUND  -                      all four SN76489 channels silent. AF
;   WRITE_REGISTER  B = register, C = value; R0/R1 also kept at 0x73C3/4. AF
;   READ_REGISTER   -> A = video status (reading it clears the frame flag)
;   WRITE_VRAM      HL = source, DE = VRAM address, BC = count. AF BC DE HL
;   READ_VRAM       HL = destination, DE = VRAM address, BC = count. AF BC DE HL
;   FILL_VRAM       HL = VRAM address, DE = count, A = value; reads the
;                   status first. AF DE
;   MODE_1          Graphics I, display blanked, interrupt off, black backdrop;
;                   sprite attributes 0x1B00, sprite patterns 0x3800, names
;                   0x1800, patterns 0x0000, colours 0x2000. AF BC HL
;   INIT_TABLE      A = table code 0-4, HL = VRAM base; sets the base register
;                   (Graphics II forms when R0 bit 1 is set). AF BC HL
;   LOAD_ASCII      our character set into patterns 0x1D-0x7F (0x1D a
;                   copyright sign, 0x1E/0x1F a "TM" sign). AF DE HL IY
;   GET_VRAM        A = table code, DE = first entry, HL = destination,
;   PUT_VRAM        IY = entry count; PUT_VRAM to table 0 with MUX_SPRITES = 1
;                   writes the cartridge's RAM sprite table (0x8002) instead.
;                   AF BC DE HL IY
;   INIT_SPR_ORDER  A = count: order table (0x8004) = 0, 1, ... A-1. AF BC HL
;   WR_SPR_NM_TBL   A = count: local sprite entry i (0x8002) goes to VRAM
;                   entry order[i]; the VDP address is left at SAT + 4 A.
;                   AF BC DE HL IX
;   INIT_TIMER      HL = timer table, DE = data block for long repeating
;                   timers. DE HL
;   TIME_MGR        one tick for every timer. AF DE HL
;   REQUEST_SIGNAL  HL = ticks, A = 1 repeating / 0 once -> A = signal. AF BC DE HL
;   TEST_SIGNAL     A = signal -> A = 1 (and NZ) when it has run out since the
;                   last test, else 0 (and Z); a one-shot signal is freed when
;                   it reports 1. AF BC DE HL
;   FREE_SIGNAL     A = signal: released. AF BC DE HL
;   CONTROLLER_SCAN reads both controllers, both sides, into 0x73EE-0x73F1,
;                   inverted (a set bit is a pressed control). AF
;   DECODER         H = controller, L = side 0 -> H = fire (0x40), L = stick
;                   (N 1, E 2, S 4, W 8), E = spinner; side 1 -> H = arm
;                   (0x40), L = keypad (0-9, 0x0A "*", 0x0B "#", 0x0F none).
;                   AF BC DE HL
;   POLLER          both controllers into the data area at (0x8008); a value
;                   must be read the same twice before it is stored. All but
;                   the alternate registers.
;   REFLECT_VERTICAL, REFLECT_HORIZONTAL, ROTATE_90, ENLARGE
;                   A = table code, DE = first source entry, HL = first
;                   destination entry, BC = entries: each 8-byte pattern
;                   mirrored left-right, flipped top-bottom, turned 90 degrees
;                   clockwise, or doubled into four (top left, bottom left,
;                   top right, bottom right). Work buffer (0x8006) bytes 0-39.
;                   AF BC DE HL IX IY
;   GAME_OPT        name table cleared to spaces, the eight games listed
;                   (keys 1-4 one player, 5-8 two players, skill 1-4),
;                   display on. AF BC DE HL
;   RAND_GEN        -> HL = next 16-bit pseudo-random number (also RAND_NUM),
;                   A = L. AF HL
;   PX_TO_PTRN_POS (0x07E8) DE = signed pixel coordinate -> E = DE / 8,
;                   held within -128..127. F E
;   PUT_FRAME (0x080B) HL = names, B = rows, C = columns, D = top row, E =
;                   left column (both signed): into the name table, cells off
;                   the screen left out. All registers
;   GET_BKGRND (0x0898) the same, from the name table into HL; the bytes of
;                   cells off the screen are left as they were. All
;   CALC_OFFSET (0x08C0) D = row, E = column -> DE = row * 32 + column. F
;   DECLSN (0x0190), DECMSN (0x019B) HL = byte: its low / high nibble less 1;
;                   Z when it became 0, carry when it went below 0. AF
;   MSNTOLSN (0x01A6) HL = byte: its high nibble copied into the low one. AF
;   ADD816 (0x01B1) A = signed byte added to the word at HL. AF
;   0x1D43          0xBF, the video control port; 0x1D47: 0xBE, its data port
;   UPDATE_SPINNER  the maskable-interrupt service of spinner controllers:
;                   for each controller whose stick-side byte has bit 4 low,
;                   SPIN_SW0_CT / SPIN_SW1_CT one up (bit 5 high) or down;
;                   keeps every register, ends with EI and RETI, so that
;                   0x801E may jump to it or an interrupt handler call it.
;   INIT_WRITER     A = queue entries, HL = queue (3 bytes an entry). AF
;   WRITER          carries out the PUTOBJ calls queued while DEFER_WRITES
;                   was 1, oldest first. All registers
;   ACTIVATE        HL = object definition, carry = also copy its patterns
;                   (and colours) from ROM to VRAM: FRAME 0, NEXT_GEN set,
;                   nothing saved under the object yet. All registers
;   PUTOBJ          IX = object definition, B = how a mobile object merges
;                   with the background: draws the object at its STATUS
;                   frame and place (semi-mobile: names, with the background
;                   saved and restored; mobile: nine patterns built over the
;                   background at any pixel; sprite: its attribute entry,
;                   through PUT_VRAM; complex: each component at its offset;
;                   os7_objects.inc has the data formats); with
;                   DEFER_WRITES = 1 only queued for WRITER (a call that finds
;                   the queue full is dropped). All registers
;   ...P entries    the Pascal twins: each takes its parameters from
;                   PARAM_AREA (0x73BA) in the order of its twin's parameter
;                   list, bytes for byte values and words low byte first, and
;                   then does what the twin does; REQUEST_SIGNALP and
;                   TEST_SIGNALP also leave their result at PARAM_AREA:
;     ACTIVATEP       definition (word), copy patterns (byte, not 0 = yes)
;     PUTOBJP         definition (word), merge selector (byte)
;     INIT_TABLEP     table code (byte), VRAM address (word)
;     GET_VRAMP, PUT_VRAMP  table code (byte), first entry, buffer, entries
;     INIT_SPR_ORDERP, WR_SPR_NM_TBLP  count (byte)
;     INIT_TIMERP     timer table, data block (words)
;     REQUEST_SIGNALP ticks (word), repeating (byte) -> signal
;     TEST_SIGNALP, FREE_SIGNALP  signal (byte)
;     WRITE_REGISTERP register, value (bytes)
;     WRITE_VRAMP, READ_VRAMP  buffer, VRAM address, count (words)
;     INIT_WRITERP    entries (byte), queue (word)
;     SOUND_INITP     data areas (byte), sound table (word)
;     PLAY_ITP        sound number (byte)
; The sound driver (PLAY_SONGS, SOUND_INIT, PLAY_IT, SOUND_MAN and the
; effect helpers FREQ_SWEEP 0x00FC, ATN_SWEEP 0x012F, LEAVE_EFFECT 0x01D5,
; EFXOVER 0x02EE) is the subject of its own source.
;
; Fixed addresses: programs call routines and read data at addresses outside
; the jump table (listed above), so the source is laid out in regions
; between them; each region ends with "ds <next fixed address> - $", which
; fails the assembly if the code before it grows past the address.
;
; VRAM transfers leave at least 29 cycles between two data-port accesses, so
; they are safe with the display on.

; I/O ports (names starting with "." stay out of the symbol table)
.VDP_DATA:      equ 0xBE
.VDP_CTRL:      equ 0xBF
.SOUND_PORT:    equ 0xFF
.KEYPAD_SIDE:   equ 0x80
.STICK_SIDE:    equ 0xC0
.CONTROLLER_0:  equ 0xFC
.CONTROLLER_1:  equ 0xFF

; Timer mode byte
.T_DONE:        equ 0x80
.T_REPEAT:      equ 0x40
.T_FREE:        equ 0x20
.T_LAST:        equ 0x10
.T_LONG:        equ 0x08

.TITLE_FRAMES:  equ 180         ; 3 s at 60 frames a second
.SEED:          equ 0x5A17      ; RAND_NUM after reset, and whenever it is 0
.LOGO_BLOCKS:   equ 0x80        ; patterns 0x80-0x8F: 2x2 blocks for the logo
.RULE_PATTERN:  equ 0x90

; RAM
SOUND_RAM:          equ 0x7020      ; the sound driver's 11 bytes
STACK:              equ 0x73B9
PARAM_AREA:         equ 0x73BA
VDP_MODE_WORD:      equ 0x73C3
VDP_STATUS_BYTE:    equ 0x73C5
DEFER_WRITES:       equ 0x73C6
MUX_SPRITES:        equ 0x73C7
RAND_NUM:           equ 0x73C8
QUEUE_SIZE:         equ 0x73CA
QUEUE_HEAD:         equ 0x73CB
QUEUE_TAIL:         equ 0x73CC
HEAD_ADDRESS:       equ 0x73CD
TAIL_ADDRESS:       equ 0x73CF
BUFFER:             equ 0x73D1
TIMER_TABLE_BASE:   equ 0x73D3
NEXT_TIMER_DATA:    equ 0x73D5
DBNCE_BUFF:         equ 0x73D7
SPIN_SW0_CT:        equ 0x73EB
SPIN_SW1_CT:        equ 0x73EC
STROBE_FLG:         equ 0x73ED
S0_C0:              equ 0x73EE
S0_C1:              equ 0x73EF
S1_C0:              equ 0x73F0
S1_C1:              equ 0x73F1
VRAM_ADDR_TABLE:    equ 0x73F2
SPRITENAMETBL:      equ 0x73F2
SPRITEGENTBL:       equ 0x73F4
PATTRNNAMETBL:      equ 0x73F6
PATTRNGENTBL:       equ 0x73F8
COLORTABLE:         equ 0x73FA
SAVE_TEMP:          equ 0x73FC
SAVED_COUNT:        equ 0x73FE

; Cartridge header
CARTRIDGE:          equ 0x8000
LOCAL_SPR_TBL:      equ 0x8002
SPRITE_ORDER:       equ 0x8004
WORK_BUFFER:        equ 0x8006
CONTROLLER_MAP:     equ 0x8008
START_GAME:         equ 0x800A
RST_8H_RAM:         equ 0x800C
RST_10H_RAM:        equ 0x800F
RST_18H_RAM:        equ 0x8012
RST_20H_RAM:        equ 0x8015
RST_28H_RAM:        equ 0x8018
RST_30H_RAM:        equ 0x801B
IRQ_INT_VECT:       equ 0x801E
NMI_INT_VECT:       equ 0x8021
GAME_NAME:          equ 0x8024
.GAME_NAME_END:     equ 0x8064  ; two 28-character lines, a year, two "/"
; ---------------------------------------------------------------------------
; Vectors

; ---------------------------------------------------------------------------
; Vectors

        org 0x0000
RST0:   di
        ld      sp,STACK
        jp      boot

        ds      0x0008-$, 0xFF
RST1:   jp      RST_8H_RAM
        ds      0x0010-$, 0xFF
RST2:   jp      RST_10H_RAM
        ds      0x0018-$, 0xFF
RST3:   jp      RST_18H_RAM
        ds      0x0020-$, 0xFF
RST4:   jp      RST_20H_RAM
        ds      0x0028-$, 0xFF
RST5:   jp      RST_28H_RAM
        ds      0x0030-$, 0xFF
RST6:   jp      RST_30H_RAM
        ds      0x0038-$, 0xFF

; RST 38h and the maskable interrupt: on to the cartridge, or back at once.
; RETI leaves the interrupt flip-flops as they are, right for both callers.
RST7:   push    af
        call    cart_present
        jr      z,.irq_to_cart
        pop     af
        reti
.irq_to_cart:
        pop     af
        jp      IRQ_INT_VECT

; The frame interrupt: on to the cartridge; without one, acknowledge it by
; reading the status so that the next frame interrupts again.
nmi_dispatch:
        push    af
        call    cart_present
        jr      z,.nmi_to_cart
        in      a,(.VDP_CTRL)
        pop     af
        retn
.nmi_to_cart:
        pop     af
        jp      NMI_INT_VECT

        ds      0x0066-$, 0xFF
NMI:    jp      nmi_dispatch
AMERICA:        db 60
ASCII_TABLE:    dw font_data + (0x41-0x20)*8
NUMBER_TABLE:   dw font_data + (0x30-0x20)*8
; ---------------------------------------------------------------------------
; Region 0x006E-0x00FB


; Z when the cartridge header starts with 0xAA 0x55 or 0x55 0xAA; then A is
; its first byte. AF
cart_present:
        ld      a,(CARTRIDGE+1)
        cp      0x55
        jr      z,.cp_game
        cp      0xAA
        ret     nz
        ld      a,(CARTRIDGE)
        cp      0x55
        ret
.cp_game:
        ld      a,(CARTRIDGE)
        cp      0xAA
        ret

; ---------------------------------------------------------------------------
; Reset

boot:
        im      1
        call    sound_off
        call    graphics1_mode
        call    cart_present
        jr      nz,.boot_no_cart
        cp      0x55
        jr      nz,.boot_game
        ld      hl,(START_GAME)         ; test cartridge: straight in
        jp      (hl)
.boot_game:
        call    system_init
        call    title_screen
        ld      hl,(START_GAME)
        jp      (hl)
.boot_no_cart:
        call    system_init
        jp      no_cart_screen

; The OS state a game cartridge starts with.
system_init:
        ld      hl,.SEED
        ld      (RAND_NUM),hl
        xor     a
        ld      (DEFER_WRITES),a
        ld      (MUX_SPRITES),a
        ld      hl,DBNCE_BUFF           ; debounce pairs, spinner counts, strobe
        ld      b,20+3
.si_clear:
        ld      (hl),a
        inc     hl
        djnz    .si_clear
        ld      a,0x0F                  ; keypads: no key seen, no key accepted
        ld      (DBNCE_BUFF+8),a
        ld      (DBNCE_BUFF+9),a
        ld      (DBNCE_BUFF+18),a
        ld      (DBNCE_BUFF+19),a
        ld      hl,0x0000
        ld      de,0x4000
        xor     a
        call    vram_fill
        call    graphics1_mode
        jp      font_load

        ds      0x00FC-$, 0xFF
; Effect helpers of the sound driver, at the addresses programs call them.
FREQ_SWEEP:     jp freq_sweep

; ---------------------------------------------------------------------------
; Region 0x00FF-0x012E

; Entry points that do nothing: the sound driver's, until it is linked in.
no_op_entry:
        ret

; Both controllers, both sides, inverted so that a set bit is a pressed
; control: S0_C0/S0_C1 the stick sides of controllers 0/1, S1_C0/S1_C1 their
; keypad sides. AF
controllers_scan:
        out     (.STICK_SIDE),a
        in      a,(.CONTROLLER_0)
        cpl
        ld      (S0_C0),a
        in      a,(.CONTROLLER_1)
        cpl
        ld      (S0_C1),a
        out     (.KEYPAD_SIDE),a
        in      a,(.CONTROLLER_0)
        cpl
        ld      (S1_C0),a
        in      a,(.CONTROLLER_1)
        cpl
        ld      (S1_C1),a
        out     (.STICK_SIDE),a
        ret

        ds      0x012F-$, 0xFF
ATN_SWEEP:      jp atn_sweep

; ---------------------------------------------------------------------------
; Region 0x0132-0x018F


; A = value read now; (IX) = value read last time, (IX+1) = value accepted;
; (HL) = its place in the data area, written when a new value holds.
debounce:
        cp      (ix+0)
        ld      (ix+0),a
        ret     nz
        cp      (ix+1)
        ret     z
        ld      (ix+1),a
        ld      (hl),a
        ret

; Adds the spinner count of controller C to (HL) and clears it.
spinner_add:
        push    hl
        ld      hl,SPIN_SW0_CT
        ld      a,l
        add     a,c
        ld      l,a
        ld      a,(hl)
        ld      (hl),0
        pop     hl
        add     a,(hl)
        ld      (hl),a
        ret

        ds      0x0190-$, 0xFF
DECLSN:         jp byte_dec_low
        ds      0x019B-$, 0xFF
DECMSN:         jp byte_dec_high
        ds      0x01A6-$, 0xFF
MSNTOLSN:       jp byte_high_to_low
        ds      0x01B1-$, 0xFF
ADD816:         jp word_add_byte

; The maskable-interrupt service of spinner controllers (a cartridge puts
; JP UPDATE_SPINNER at 0x801E): a controller whose stick-side byte has bit 4
; low has turned, one step up when bit 5 is high, else down. Keeps every
; register and returns with interrupts enabled, so that an interrupt handler
; may also call it.
spinner_update:
        push    hl
        ld      hl,SPIN_SW0_CT
        call    spinners_count
        pop     hl
        ei
        reti

        ds      0x01D5-$, 0xFF
LEAVE_EFFECT:   jp leave_effect

; ---------------------------------------------------------------------------
; Region 0x01D8-0x0294

; ---------------------------------------------------------------------------
; Random numbers: a 16-bit xorshift (shifts 7, 9, 8), period 65535.

random_next:
        ld      hl,(RAND_NUM)
        ld      a,h
        or      l
        jr      nz,.rn_seeded
        ld      hl,.SEED
.rn_seeded:
        push    bc
        ld      a,h                     ; x ^= x << 7
        rra
        ld      a,l
        rra
        ld      b,a
        ld      a,0
        rra
        xor     l
        ld      l,a
        ld      a,b
        xor     h
        ld      h,a
        ld      a,h                     ; x ^= x >> 9
        srl     a
        xor     l
        ld      l,a
        xor     h                       ; x ^= x << 8
        ld      h,a
        pop     bc
        ld      (RAND_NUM),hl
        ld      a,l
        ret

; Entry points that do nothing yet.
controller_decode:
        call    controllers_scan
        ld      a,l
        and     1
        ld      b,a                     ; side
        ld      a,h
        and     1
        ld      c,a                     ; controller
        ld      a,b
        add     a,a
        add     a,c
        ld      e,a
        ld      d,0
        ld      hl,S0_C0
        add     hl,de
        ld      a,(hl)                  ; pressed = 1
        ld      d,a
        and     0x40
        ld      h,a                     ; fire or arm
        ld      a,b
        or      a
        jr      nz,.cd_keypad
        ld      a,d
        and     0x0F
        ld      l,a                     ; stick
        push    hl
        ld      hl,SPIN_SW0_CT
        ld      b,0
        add     hl,bc
        ld      e,(hl)
        ld      (hl),b
        pop     hl
        ret
.cd_keypad:
        ld      a,d
        cpl
        call    keypad_key
        ld      l,a
        ret

; The deferred-write queue: QUEUE_HEAD and QUEUE_TAIL count the entries
; taken and put (modulo 256), HEAD_ADDRESS and TAIL_ADDRESS point at the
; next entry to take and to fill; an entry is an object definition and the
; B of its PUTOBJ call.
writer_init:
        ld      (QUEUE_SIZE),a
        ld      (HEAD_ADDRESS),hl
        ld      (TAIL_ADDRESS),hl
        ld      (BUFFER),hl
        xor     a
        ld      (QUEUE_HEAD),a
        ld      (QUEUE_TAIL),a
        ret

        ds      0x0295-$, 0xFF
; Some C libraries jump here after starting sounds with PLAY_IT, for the
; channels to follow their data areas.
        jp      sound_channels

; ---------------------------------------------------------------------------
; Region 0x0298-0x02ED

writer:
        ld      a,(QUEUE_HEAD)
        ld      hl,QUEUE_TAIL
        cp      (hl)
        ret     z
        ld      hl,(HEAD_ADDRESS)
        ld      e,(hl)
        inc     hl
        ld      d,(hl)
        inc     hl
        ld      b,(hl)
        inc     hl
        call    queue_wrap
        ld      (HEAD_ADDRESS),hl
        ld      hl,QUEUE_HEAD
        inc     (hl)
        push    de
        pop     ix
        call    put_object_now
        jr      writer

; PUTOBJ: queued while DEFER_WRITES is 1 (dropped when the queue is full or
; there is none), else drawn at once.
put_object:
        ld      a,(DEFER_WRITES)
        dec     a
        jp      nz,put_object_now
        ld      a,(QUEUE_SIZE)
        or      a
        ret     z
        ld      c,a
        ld      a,(QUEUE_HEAD)
        ld      e,a
        ld      a,(QUEUE_TAIL)
        sub     e
        cp      c
        ret     nc
        ld      hl,(TAIL_ADDRESS)
        push    ix
        pop     de
        ld      (hl),e
        inc     hl
        ld      (hl),d
        inc     hl
        ld      (hl),b
        inc     hl
        call    queue_wrap
        ld      (TAIL_ADDRESS),hl
        ld      hl,QUEUE_TAIL           ; last, so that WRITER sees whole entries
        inc     (hl)
        ret

        ds      0x02EE-$, 0xFF
EFXOVER:        jp effect_over

; ---------------------------------------------------------------------------
; Region 0x02F1-0x07E7

; ---------------------------------------------------------------------------
; Title and "no cartridge" screens

; The title screen: our logo, the cartridge's second title line, its first
; line and the year, for three seconds; the display is blanked afterwards.
; The text at 0x8024 is "line 1/line 2/year"; a field ends at "/", at a byte
; that is not printable or at 0x8064, and is cut to 28 (year: 4) characters.
title_screen:
        call    screen_setup
        ld      hl,GAME_NAME
        ld      c,28
        call    field_scan
        push    de
        ld      d,13
        call    print_centered
        pop     hl
        ld      a,(hl)
        cp      '/'
        jr      nz,.ts_shown
        inc     hl
        ld      c,28
        call    field_scan
        push    de
        ld      d,10
        call    print_centered
        pop     hl
        ld      a,(hl)
        cp      '/'
        jr      nz,.ts_shown
        inc     hl
        ld      c,4
        call    field_scan
        ld      d,17
        call    print_centered
.ts_shown:
        ld      bc,0x01C0               ; display on, no frame interrupt
        call    vdp_reg_write
        ld      b,.TITLE_FRAMES
        call    wait_frames
        ld      bc,0x0180               ; blanked again for the game
        call    vdp_reg_write
        ld      bc,0x0701
        jp      vdp_reg_write

; Stays here for ever: the NMI handler acknowledges each frame.
no_cart_screen:
        call    screen_setup
        ld      hl,no_cart_text
        call    print_lines
        ld      bc,0x01E0               ; display on, frame interrupt on
        call    vdp_reg_write
.nc_idle:
        halt
        jr      .nc_idle

no_cart_text:
        db      10
        db      "No cartridge is loaded.", 0
        db      13
        db      "To load one, choose", 0
        db      14
        db      "Media > Load Cartridge...", 0
        db      16
        db      "or drop a .rom or .col file", 0
        db      17
        db      "on the window.", 0
        db      0xFF

; Lines at HL, each a row number and 0-terminated text, centred; 0xFF ends.
print_lines:
        ld      a,(hl)
        cp      0xFF
        ret     z
        ld      d,a
        inc     hl
        push    hl
        ld      b,0
.pl_len:
        ld      a,(hl)
        or      a
        jr      z,.pl_len_done
        inc     hl
        inc     b
        jr      .pl_len
.pl_len_done:
        ex      (sp),hl                 ; HL = text, stack = its terminator
        call    print_centered
        pop     hl
        inc     hl
        jr      print_lines

; Blocks, colours and the logo shared by both screens; the display stays
; blanked. Expects system_init's clean Graphics I state.
screen_setup:
        ld      de,(PATTRNGENTBL)
        ld      hl,.LOGO_BLOCKS*8
        add     hl,de
        ex      de,hl
        call    vdp_write_addr
        ld      c,0                     ; block: bit 3 top left, 2 top right,
.ss_block:                              ; 1 bottom left, 0 bottom right
        ld      a,c
        rrca
        rrca
        call    .ss_half
        ld      a,c
        call    .ss_half
        inc     c
        ld      a,c
        cp      16
        jr      c,.ss_block
        ld      de,(PATTRNGENTBL)       ; the rule follows the blocks
        ld      hl,.RULE_PATTERN*8
        add     hl,de
        ex      de,hl
        ld      hl,rule_pattern
        ld      bc,8
        call    vram_write
        ld      hl,screen_colours
        ld      de,(COLORTABLE)
        ld      bc,32
        call    vram_write
        ld      bc,0x0704               ; dark blue backdrop
        call    vdp_reg_write
        ld      hl,(PATTRNNAMETBL)
        ld      de,2*32+5
        add     hl,de
        ex      de,hl
        ld      hl,logo_text
        call    big_text
        ld      hl,(PATTRNNAMETBL)
        ld      de,7*32+4
        add     hl,de
        ld      de,24
        ld      a,.RULE_PATTERN
        jp      vram_fill

; Four rows of one half of a block: A bits 1-0 = its left and right quarter.
.ss_half:
        and     3
        ld      e,a
        ld      d,0
        ld      hl,half_rows
        add     hl,de
        ld      a,(hl)
        ld      b,4
.ss_rows:
        out     (.VDP_DATA),a
        nop
        nop
        djnz    .ss_rows
        ret

half_rows:      db 0x00, 0x0F, 0xF0, 0xFF
rule_pattern:   db 0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00
screen_colours: db 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0
                db 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0
                db 0xB0, 0xB0, 0x70, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0
                db 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0
logo_text:      db "VESSARO", 0

; Draws the 0-terminated text at HL in 2x2 blocks, 3 cells wide and 4 high a
; character, with its top left cell at name-table address DE. Each cell
; shows 2x2 pixels of the character's pattern.
big_text:
        ld      c,0                     ; pattern row of the cell row: 0, 2, 4, 6
.bt_row:
        push    hl
        push    de
        call    vdp_write_addr
.bt_char:
        ld      a,(hl)
        or      a
        jr      z,.bt_row_done
        push    hl
        sub     0x20
        ld      l,a
        ld      h,0
        add     hl,hl
        add     hl,hl
        add     hl,hl
        ld      a,l
        or      c
        ld      l,a
        ld      de,font_data
        add     hl,de
        ld      d,(hl)                  ; upper pattern row
        inc     hl
        ld      e,(hl)                  ; lower pattern row
        ld      b,3
.bt_cell:
        xor     a
        sla     d
        rla
        sla     d
        rla
        sla     e
        rla
        sla     e
        rla
        or      .LOGO_BLOCKS
        out     (.VDP_DATA),a
        djnz    .bt_cell
        pop     hl
        inc     hl
        jr      .bt_char
.bt_row_done:
        pop     hl                      ; next cell row
        ld      de,32
        add     hl,de
        ex      de,hl
        pop     hl
        inc     c
        inc     c
        ld      a,c
        cp      8
        jr      c,.bt_row
        ret

; Measures a title field at HL: B = characters to show (at most C), DE = the
; byte that ended it. HL is kept.
field_scan:
        ld      b,0
        ld      d,h
        ld      e,l
.fs_next:
        ld      a,e                     ; the title area ends at 0x8064
        cp      .GAME_NAME_END & 0xFF
        ret     nc
        ld      a,(de)
        cp      '/'
        ret     z
        cp      0x1E                    ; printable: 0x1E-0x7E ("TM" and ASCII)
        ret     c
        cp      0x7F
        ret     nc
        inc     de
        ld      a,b
        cp      c
        jr      nc,.fs_next
        inc     b
        jr      .fs_next

; Writes B characters from HL, centred on name-table row D.
print_centered:
        ld      a,b
        or      a
        ret     z
        ld      a,32
        sub     b
        srl     a
        ld      e,a
        push    hl
        ld      l,d
        ld      h,0
        add     hl,hl
        add     hl,hl
        add     hl,hl
        add     hl,hl
        add     hl,hl
        ld      d,0
        add     hl,de
        ld      de,(PATTRNNAMETBL)
        add     hl,de
        ex      de,hl
        pop     hl
        ld      c,b
        ld      b,0
        jp      vram_write

; Waits for B frames by polling the frame flag (frame interrupt off). AF B
wait_frames:
        in      a,(.VDP_CTRL)           ; drop a flag left from before
.wf_poll:
        in      a,(.VDP_CTRL)
        rlca
        jr      nc,.wf_poll
        djnz    .wf_poll
        ret

graphics1_mode:
        ld      bc,0x0180               ; 16 KiB, blanked, no interrupt, 8x8 sprites
        call    vdp_reg_write
        ld      bc,0x0000
        call    vdp_reg_write
        xor     a
        ld      hl,0x1B00
        call    table_init
        ld      a,1
        ld      hl,0x3800
        call    table_init
        ld      a,2
        ld      hl,0x1800
        call    table_init
        ld      a,3
        ld      hl,0x0000
        call    table_init
        ld      a,4
        ld      hl,0x2000
        call    table_init
        ld      bc,0x0701               ; black backdrop
        jp      vdp_reg_write


; Our character set into the pattern table: 0x1D-0x7F.
font_load:
        push    bc
        ld      a,3
        ld      de,0x1D
        ld      hl,font_1d
        ld      iy,(font_end-font_1d)/8
        call    table_write
        pop     bc
        ret

; PUT_VRAM: the sprite attribute table goes to the cartridge's RAM copy
; (0x8002) while MUX_SPRITES is 1.
table_write:
        or      a
        jp      nz,vid_table_write
        ld      a,(MUX_SPRITES)
        dec     a
        ld      a,0
        jp      nz,vid_table_write
        ex      de,hl                   ; the cartridge's RAM sprite table
        add     hl,hl
        add     hl,hl
        ld      bc,(LOCAL_SPR_TBL)
        add     hl,bc
        ex      de,hl
        push    iy
        pop     bc
        sla     c
        rl      b
        sla     c
        rl      b
        ld      a,b
        or      c
        ret     z
        ldir
        ret

sprite_order_init:
        ld      hl,(SPRITE_ORDER)
        or      a
        ret     z
        ld      b,a
        ld      c,0
.so_loop:
        ld      (hl),c
        inc     hl
        inc     c
        djnz    .so_loop
        ret

sprite_table_write:
        ld      hl,(LOCAL_SPR_TBL)
        ld      ix,(SPRITE_ORDER)
        jp      vid_sprites_write

controllers_poll:
        call    controllers_scan
        ld      hl,(CONTROLLER_MAP)
        ld      ix,DBNCE_BUFF
        ld      a,(S0_C0)
        ld      d,a
        ld      a,(S1_C0)
        cpl
        ld      e,a
        ld      c,0
        call    poll_one
        ld      ix,DBNCE_BUFF+10
        ld      a,(S0_C1)
        ld      d,a
        ld      a,(S1_C1)
        cpl
        ld      e,a
        ld      c,1
; Controller C: HL = data area, IX = its debounce pairs, D = stick side
; (pressed = 1), E = keypad side as read. HL kept.
poll_one:
        push    hl
        ld      b,0
        add     hl,bc
        ld      b,(hl)                  ; enable mask
        pop     hl
        bit     7,b
        ret     z
        push    hl
        inc     hl
        inc     hl
        ld      a,c
        or      a
        jr      z,.po_fields
        push    de
        ld      de,5
        add     hl,de
        pop     de
.po_fields:
        ld      a,d
        and     0x40
        bit     0,b
        call    nz,debounce             ; fire
        inc     ix
        inc     ix
        inc     hl
        ld      a,d
        and     0x0F
        bit     1,b
        call    nz,debounce             ; stick
        inc     ix
        inc     ix
        inc     hl
        bit     2,b
        call    nz,spinner_add
        inc     ix
        inc     ix
        inc     hl
        ld      a,e
        cpl
        and     0x40
        bit     3,b
        call    nz,debounce             ; arm
        inc     ix
        inc     ix
        inc     hl
        ld      a,e
        call    keypad_key
        bit     4,b
        call    nz,debounce             ; keypad
        pop     hl
        ret

; ---------------------------------------------------------------------------
; The game option screen: the name table cleared to spaces, our text in the
; character set the cartridge loaded, the display on. Reading the keypad is
; the cartridge's business: keys 1-4 one player, 5-8 two players, skill 1-4.

game_options:
        ld      hl,(PATTRNNAMETBL)
        ld      de,768
        ld      a,0x20
        call    vram_fill
        ld      hl,option_text
        call    print_lines
        ld      a,(VDP_MODE_WORD+1)
        or      0x40
        ld      c,a
        ld      b,1
        jp      vdp_reg_write

option_text:
        db      3
        db      "CHOOSE A GAME ON THE KEYPAD", 0
        db      7
        db      "1  ONE PLAYER   SKILL 1", 0
        db      8
        db      "2  ONE PLAYER   SKILL 2", 0
        db      9
        db      "3  ONE PLAYER   SKILL 3", 0
        db      10
        db      "4  ONE PLAYER   SKILL 4", 0
        db      13
        db      "5  TWO PLAYERS  SKILL 1", 0
        db      14
        db      "6  TWO PLAYERS  SKILL 2", 0
        db      15
        db      "7  TWO PLAYERS  SKILL 3", 0
        db      16
        db      "8  TWO PLAYERS  SKILL 4", 0
        db      0xFF

        ds      0x07E8-$, 0xFF
PX_TO_PTRN_POS: jp vid_px_to_cell

; HL = the queue entry after the last one: back to the first. AF
queue_wrap:
        push    de
        push    hl
        ld      a,(QUEUE_SIZE)
        ld      e,a
        ld      d,0
        ld      hl,(BUFFER)
        add     hl,de
        add     hl,de
        add     hl,de
        ex      de,hl
        pop     hl
        or      a
        sbc     hl,de
        add     hl,de
        pop     de
        ret     nz
        ld      hl,(BUFFER)
        ret

        ds      0x080B-$, 0xFF
PUT_FRAME:      jp vid_frame_put

; ---------------------------------------------------------------------------
; Region 0x080E-0x0897: the Pascal entries. Each loads its twin's registers
; from PARAM_AREA (see the top of this file).

activate_p:
        ld      hl,(PARAM_AREA)
        ld      a,(PARAM_AREA+2)
        add     a,0xFF                  ; carry when not 0
        jp      activate
put_object_p:
        ld      ix,(PARAM_AREA)
        ld      a,(PARAM_AREA+2)
        ld      b,a
        jp      put_object
table_init_p:
        ld      a,(PARAM_AREA)
        ld      hl,(PARAM_AREA+1)
        jp      vid_table_init
table_read_p:
        ld      hl,vid_table_read
        jr      .tp_table
table_write_p:
        ld      hl,table_write
.tp_table:
        push    hl
        ld      a,(PARAM_AREA)
        ld      de,(PARAM_AREA+1)
        ld      hl,(PARAM_AREA+3)
        ld      iy,(PARAM_AREA+5)
        ret
sprite_order_init_p:
        ld      a,(PARAM_AREA)
        jp      sprite_order_init
sprite_table_write_p:
        ld      a,(PARAM_AREA)
        jp      sprite_table_write
timer_init_p:
        ld      hl,(PARAM_AREA)
        ld      de,(PARAM_AREA+2)
        jp      timer_init
signal_free_p:
        ld      a,(PARAM_AREA)
        jp      signal_free
signal_request_p:
        ld      hl,(PARAM_AREA)
        ld      a,(PARAM_AREA+2)
        call    signal_request
        ld      (PARAM_AREA),a
        ret
signal_test_p:
        ld      a,(PARAM_AREA)
        call    signal_test
        ld      (PARAM_AREA),a
        ret
        ds      0x0898-$, 0xFF
GET_BKGRND:     jp vid_frame_get

reg_write_p:
        ld      a,(PARAM_AREA)
        ld      b,a
        ld      a,(PARAM_AREA+1)
        ld      c,a
        jp      vid_reg_write
vram_write_p:
        ld      hl,vid_vram_write
        jr      .vp_move
vram_read_p:
        ld      hl,vid_vram_read
.vp_move:
        push    hl
        ld      hl,(PARAM_AREA)
        ld      de,(PARAM_AREA+2)
        ld      bc,(PARAM_AREA+4)
        ret

        ds      0x08C0-$, 0xFF
CALC_OFFSET:    jp vid_calc_offset

; ---------------------------------------------------------------------------
; Region 0x08C3-0x158A

writer_init_p:
        ld      a,(PARAM_AREA)
        ld      hl,(PARAM_AREA+1)
        jp      writer_init
sound_init_p:
        ld      a,(PARAM_AREA)
        ld      b,a
        ld      hl,(PARAM_AREA+1)
        jp      SOUND_INIT
play_it_p:
        ld      a,(PARAM_AREA)
        ld      b,a
        jp      PLAY_IT

        include "os_common.inc"

; The names the rest of this file uses for the shared routines.
vdp_reg_write:  equ vid_reg_write
vdp_status:     equ vid_status
vdp_write_addr: equ vid_write_addr
vram_write:     equ vid_vram_write
vram_read:      equ vid_vram_read
vram_fill:      equ vid_vram_fill
table_init:     equ vid_table_init
table_read:     equ vid_table_read
sound_off:      equ sound_all_off

; ---------------------------------------------------------------------------
; Pattern transforms: A = table code (1 sprite patterns, 3 patterns),
; DE = first source entry, HL = first destination entry, BC = entries.
; Each 8-byte entry is read into the work buffer (0x8006), transformed there
; and written to the destination, one entry after the other. With Graphics II
; patterns (table 3, R0 bit 1) the colour entries go along: copied, flipped
; with the pattern (REFLECT_HORIZONTAL), or copied to all four (ENLARGE).
; Scratch: SAVE_TEMP = table code, kind; SAVED_COUNT = entries left.

mirror_patterns:                        ; left <-> right
        push    af
        xor     a
        jr      pattern_transform
flip_patterns:                          ; top <-> bottom
        push    af
        ld      a,1
        jr      pattern_transform
rotate_patterns:                        ; 90 degrees clockwise
        push    af
        ld      a,2
        jr      pattern_transform
enlarge_patterns:                       ; each to a 2x 16x16 block of four:
        push    af                      ; top left, bottom left, top right,
        ld      a,3                     ; bottom right
pattern_transform:
        ld      (SAVE_TEMP+1),a
        pop     af
        ld      (SAVE_TEMP),a
        ld      (SAVED_COUNT),bc
.pt_entry:
        ld      bc,(SAVED_COUNT)
        ld      a,b
        or      c
        ret     z
        dec     bc
        ld      (SAVED_COUNT),bc
        push    hl                      ; destination entry
        push    de                      ; source entry
        ld      a,(SAVE_TEMP)
        call    entry_address
        ld      hl,(WORK_BUFFER)
        ld      bc,8
        call    vram_read
        ld      ix,(WORK_BUFFER)
        call    transform_pattern       ; BC = bytes made, from work buffer + 8
        pop     de
        pop     hl
        push    hl
        push    de
        push    bc
        ex      de,hl
        ld      a,(SAVE_TEMP)
        call    entry_address
        ld      hl,(WORK_BUFFER)
        ld      bc,8
        add     hl,bc
        pop     bc
        call    vram_write
        ld      a,(SAVE_TEMP)
        cp      3
        jr      nz,.pt_next
        ld      a,(VDP_MODE_WORD)
        and     0x02
        jr      z,.pt_next
        pop     de
        pop     hl
        push    hl
        push    de
        call    transform_colour
.pt_next:
        pop     de
        pop     hl
        inc     de
        inc     hl
        ld      a,(SAVE_TEMP+1)
        cp      3
        jr      nz,.pt_entry
        inc     hl                      ; ENLARGE makes four entries of one
        inc     hl
        inc     hl
        jr      .pt_entry

; DE = address of 8-byte entry DE of table A. HL kept.
entry_address:
        push    hl
        add     a,a
        ld      hl,VRAM_ADDR_TABLE
        add     a,l
        ld      l,a
        ld      a,(hl)
        inc     hl
        ld      h,(hl)
        ld      l,a
        ex      de,hl
        add     hl,hl
        add     hl,hl
        add     hl,hl
        add     hl,de
        ex      de,hl
        pop     hl
        ret

; The pattern at IX+0..7 transformed to IX+8 on; BC = its size.
transform_pattern:
        ld      a,(SAVE_TEMP+1)
        or      a
        jr      z,.tp_mirror
        dec     a
        jr      z,.tp_flip
        dec     a
        jr      z,.tp_rotate
        push    ix                      ; enlarge: the left halves of the rows
        pop     hl                      ; make the left column (top left, then
        push    ix                      ; bottom left), the right halves the
        pop     iy                      ; right one; each row twice
        ld      b,8
.tp_big_row:
        ld      a,(hl)
        rrca
        rrca
        rrca
        rrca
        call    double_pixels
        ld      (iy+8),a
        ld      (iy+9),a
        ld      a,(hl)
        call    double_pixels
        ld      (iy+24),a
        ld      (iy+25),a
        inc     hl
        inc     iy
        inc     iy
        djnz    .tp_big_row
        ld      bc,32
        ret
.tp_mirror:
        push    ix
        ld      b,8
.tp_mirror_row:
        ld      a,(ix+0)
        ld      c,8
.tp_mirror_bit:
        rla
        rr      e
        dec     c
        jr      nz,.tp_mirror_bit
        ld      (ix+8),e
        inc     ix
        djnz    .tp_mirror_row
        pop     ix
        ld      bc,8
        ret
.tp_flip:
        push    ix
        pop     hl
        ld      de,8
        add     hl,de
        ex      de,hl                   ; DE = result
        push    ix
        pop     hl
        ld      bc,7
        add     hl,bc                   ; HL = bottom row
        ld      b,8
.tp_flip_row:
        ld      a,(hl)
        ld      (de),a
        dec     hl
        inc     de
        djnz    .tp_flip_row
        ld      bc,8
        ret
.tp_rotate:                             ; row i of the source becomes column
        push    ix                      ; 7-i: its pixels, left to right, go
        pop     hl                      ; down that column
        ld      de,7
        add     hl,de
        ld      c,8
.tp_rotate_row:
        ld      a,(hl)
        push    ix
        ld      b,8
.tp_rotate_bit:
        rla
        rl      (ix+8)
        inc     ix
        djnz    .tp_rotate_bit
        pop     ix
        dec     hl
        dec     c
        jr      nz,.tp_rotate_row
        ld      bc,8
        ret

; A bits 3-0, each pixel doubled -> A. Others kept.
double_pixels:
        push    hl
        push    de
        and     0x0F
        ld      e,a
        ld      d,0
        ld      hl,doubled
        add     hl,de
        ld      a,(hl)
        pop     de
        pop     hl
        ret

doubled:        db 0x00, 0x03, 0x0C, 0x0F, 0x30, 0x33, 0x3C, 0x3F
                db 0xC0, 0xC3, 0xCC, 0xCF, 0xF0, 0xF3, 0xFC, 0xFF

; The colour entry of Graphics II pattern DE to that of pattern HL.
transform_colour:
        push    hl
        ld      a,4
        call    entry_address
        ld      hl,(WORK_BUFFER)
        ld      bc,8
        call    vram_read
        ld      ix,(WORK_BUFFER)
        ld      hl,(WORK_BUFFER)
        ld      a,(SAVE_TEMP+1)
        cp      1
        jr      nz,.tc_copy
        call    .tp_flip                ; rows flipped with the pattern
        ld      hl,(WORK_BUFFER)
        ld      bc,8
        add     hl,bc
.tc_copy:
        pop     de
        ld      a,4
        call    entry_address
        ld      bc,8
        ld      a,(SAVE_TEMP+1)
        cp      3
        jr      nz,.tc_write
        ld      a,4                     ; ENLARGE: into all four
.tc_four:
        push    af
        push    hl
        call    vram_write
        pop     hl
        pop     af
        ld      bc,8
        ex      de,hl
        add     hl,bc
        ex      de,hl
        ld      bc,8
        dec     a
        jr      nz,.tc_four
        ret
.tc_write:
        jp      vram_write

; ---------------------------------------------------------------------------
; Timers. An entry of the table is a mode byte and a word: a short timer
; (up to 255 ticks) keeps its count in the low byte and its reload value in
; the high one; a long one-shot timer keeps a 16-bit count; a long repeating
; timer points at 4 bytes of the data block (count, reload). The table grows
; at its end (LAST) when no FREE entry is left; the data block is kept packed.

timer_init:
        ld      (TIMER_TABLE_BASE),hl
        ld      (NEXT_TIMER_DATA),de
        ld      (hl),.T_FREE | .T_LAST
        ret

timer_tick:
        push    bc
        ld      hl,(TIMER_TABLE_BASE)
        ld      a,h
        or      l
        jr      z,.tt_end               ; no table yet
.tt_entry:
        ld      a,(hl)
        ld      c,a
        and     .T_FREE
        jr      nz,.tt_next
        ld      a,c
        and     .T_REPEAT | .T_DONE
        cp      .T_DONE                 ; a one-shot timer that ran out rests
        jr      z,.tt_next
        push    hl
        inc     hl
        bit     3,c
        jr      nz,.tt_long
        dec     (hl)
        jr      nz,.tt_running
        inc     hl
        ld      a,(hl)
        dec     hl
        ld      (hl),a                  ; reload
        jr      .tt_out
.tt_long:
        bit     6,c
        jr      z,.tt_count16
        ld      a,(hl)
        inc     hl
        ld      h,(hl)
        ld      l,a
        call    .tt_dec16
        jr      nz,.tt_running
        inc     hl
        inc     hl
        ld      a,(hl)
        inc     hl
        ld      b,(hl)
        dec     hl
        dec     hl
        ld      (hl),b
        dec     hl
        ld      (hl),a
        jr      .tt_out
.tt_count16:
        call    .tt_dec16
        jr      nz,.tt_running
.tt_out:
        pop     hl
        set     7,(hl)                  ; DONE
        jr      .tt_next
.tt_running:
        pop     hl
.tt_next:
        bit     4,c
        jr      nz,.tt_end
        inc     hl
        inc     hl
        inc     hl
        jr      .tt_entry
.tt_end:
        pop     bc
        ret
; The word at HL minus 1; Z when it reaches 0. HL kept.
.tt_dec16:
        ld      a,(hl)
        sub     1
        ld      (hl),a
        inc     hl
        ld      a,(hl)
        sbc     a,0
        ld      (hl),a
        dec     hl
        or      (hl)
        ret

signal_request:
        ld      b,a                     ; B = repeating
        ld      a,h
        or      l
        jr      nz,.sr_len
        inc     l                       ; 0 ticks count as 1
.sr_len:
        ex      de,hl                   ; DE = ticks
        ld      hl,(TIMER_TABLE_BASE)
        ld      c,0
.sr_find:
        ld      a,(hl)
        bit     5,a
        jr      nz,.sr_reuse
        bit     4,a
        jr      nz,.sr_append
        inc     hl
        inc     hl
        inc     hl
        inc     c
        jr      .sr_find
.sr_reuse:
        and     .T_LAST
        call    .sr_fill
        ld      a,c
        ret
.sr_append:
        push    hl
        inc     hl
        inc     hl
        inc     hl
        inc     c
        ld      a,.T_LAST
        call    .sr_fill
        pop     hl
        res     4,(hl)                  ; the old end once the new one is ready
        ld      a,c
        ret
; Entry at HL from mode bits A, B = repeating, DE = ticks; the mode byte
; goes last so that TIME_MGR never sees a half-made timer.
.sr_fill:
        push    hl
        inc     hl
        inc     b
        dec     b
        jr      z,.sr_once
        or      .T_REPEAT
.sr_once:
        inc     d
        dec     d
        jr      nz,.sr_long
        ld      (hl),e                  ; short: count, reload
        inc     hl
        ld      (hl),e
        jr      .sr_mode
.sr_long:
        or      .T_LONG
        bit     6,a
        jr      z,.sr_word
        push    hl                      ; long repeating: 4 bytes of the block
        ld      hl,(NEXT_TIMER_DATA)
        push    hl
        ld      (hl),e
        inc     hl
        ld      (hl),d
        inc     hl
        ld      (hl),e
        inc     hl
        ld      (hl),d
        inc     hl
        ld      (NEXT_TIMER_DATA),hl
        pop     de                      ; DE = its address, for the entry
        pop     hl
.sr_word:
        ld      (hl),e
        inc     hl
        ld      (hl),d
.sr_mode:
        pop     hl
        ld      (hl),a
        ret

; HL = entry of signal A, carry when there is none.
timer_entry:
        ld      hl,(TIMER_TABLE_BASE)
        or      a
        ret     z
        ld      b,a
        ld      de,3
.te_loop:
        bit     4,(hl)
        scf
        ret     nz
        add     hl,de
        djnz    .te_loop
        or      a
        ret

signal_test:
        call    timer_entry
        jr      c,.st_false
        ld      a,(hl)
        bit     5,a
        jr      nz,.st_false
        bit     7,a
        jr      z,.st_false
        res     7,(hl)
        bit     6,a
        jr      nz,.st_true
        set     5,(hl)                  ; a one-shot timer is done with
.st_true:
        ld      a,1
        or      a
        ret
.st_false:
        xor     a
        ret

signal_free:
        call    timer_entry
        ret     c
        ld      a,(hl)
        bit     5,a
        ret     nz
        set     5,(hl)
        and     .T_LONG | .T_REPEAT
        cp      .T_LONG | .T_REPEAT
        ret     nz
        inc     hl                      ; pack the data block over its 4 bytes
        ld      e,(hl)
        inc     hl
        ld      d,(hl)
        push    de
        ld      hl,(NEXT_TIMER_DATA)
        or      a
        sbc     hl,de
        ld      bc,-4
        add     hl,bc
        ld      b,h
        ld      c,l
        ld      hl,4
        add     hl,de
        ld      a,b
        or      c
        jr      z,.sf_packed
        ldir
.sf_packed:
        ld      hl,(NEXT_TIMER_DATA)
        ld      bc,-4
        add     hl,bc
        ld      (NEXT_TIMER_DATA),hl
        pop     bc                      ; BC = the freed block
        ld      hl,(TIMER_TABLE_BASE)
.sf_entry:                              ; blocks above it moved down by 4
        ld      a,(hl)
        push    af
        and     .T_FREE | .T_LONG | .T_REPEAT
        cp      .T_LONG | .T_REPEAT
        jr      nz,.sf_next
        inc     hl
        ld      e,(hl)
        inc     hl
        ld      d,(hl)
        ex      de,hl               ; HL = its block, DE = entry + 2
        or      a
        sbc     hl,bc                   ; (never equal: that block was freed)
        jr      c,.sf_below
        add     hl,bc
        dec     hl
        dec     hl
        dec     hl
        dec     hl
        ex      de,hl
        ld      (hl),d
        dec     hl
        ld      (hl),e
        dec     hl
        jr      .sf_next
.sf_below:
        ex      de,hl
        dec     hl
        dec     hl
.sf_next:
        pop     af
        bit     4,a
        ret     nz
        inc     hl
        inc     hl
        inc     hl
        jr      .sf_entry

        include "os7_objects.inc"

        ds      0x158B-$, 0xFF
; ---------------------------------------------------------------------------
; Character set: 0x1D at 0x158B, 0x20 at 0x15A3 (programs copy it from there)

        include "font.inc"
        ds      font_data-0x15A3        ; both fail unless font_data is 0x15A3
        ds      0x15A3-font_data

; ---------------------------------------------------------------------------
; Region 0x18A3-0x1D42: the sound driver.

        include "os7_sound.asm"

        ds      0x1D43-$, 0xFF
; The video ports as data: some programs read the port numbers here.
CTRL_PORT_PTR:  db .VDP_CTRL
        ds      0x1D47-$, 0xFF
DATA_PORT_PTR:  db .VDP_DATA

; ---------------------------------------------------------------------------
; Region 0x1D48-0x1F60: free.

; ---------------------------------------------------------------------------
; Entry points

        ds      0x1F61-$, 0xFF
PLAY_SONGS:         jp play_songs
ACTIVATEP:          jp activate_p
PUTOBJP:            jp put_object_p
REFLECT_VERTICAL:   jp mirror_patterns
REFLECT_HORIZONTAL: jp flip_patterns
ROTATE_90:          jp rotate_patterns
ENLARGE:            jp enlarge_patterns
CONTROLLER_SCAN:    jp controllers_scan
DECODER:            jp controller_decode
GAME_OPT:           jp game_options
LOAD_ASCII:         jp font_load
FILL_VRAM:          jp vram_fill
MODE_1:             jp graphics1_mode
UPDATE_SPINNER:     jp spinner_update
INIT_TABLEP:        jp table_init_p
GET_VRAMP:          jp table_read_p
PUT_VRAMP:          jp table_write_p
INIT_SPR_ORDERP:    jp sprite_order_init_p
WR_SPR_NM_TBLP:     jp sprite_table_write_p
INIT_TIMERP:        jp timer_init_p
FREE_SIGNALP:       jp signal_free_p
REQUEST_SIGNALP:    jp signal_request_p
TEST_SIGNALP:       jp signal_test_p
WRITE_REGISTERP:    jp reg_write_p
WRITE_VRAMP:        jp vram_write_p
READ_VRAMP:         jp vram_read_p
INIT_WRITERP:       jp writer_init_p
SOUND_INITP:        jp sound_init_p
PLAY_ITP:           jp play_it_p
INIT_TABLE:         jp table_init
GET_VRAM:           jp table_read
PUT_VRAM:           jp table_write
INIT_SPR_ORDER:     jp sprite_order_init
WR_SPR_NM_TBL:      jp sprite_table_write
INIT_TIMER:         jp timer_init
FREE_SIGNAL:        jp signal_free
REQUEST_SIGNAL:     jp signal_request
TEST_SIGNAL:        jp signal_test
TIME_MGR:           jp timer_tick
TURN_OFF_SOUND:     jp sound_off
WRITE_REGISTER:     jp vdp_reg_write
READ_REGISTER:      jp vdp_status
WRITE_VRAM:         jp vram_write
READ_VRAM:          jp vram_read
INIT_WRITER:        jp writer_init
WRITER:             jp writer
POLLER:             jp controllers_poll
SOUND_INIT:         jp sound_init
PLAY_IT:            jp play_it
SOUND_MAN:          jp sound_man
ACTIVATE:           jp activate
PUTOBJ:             jp put_object
RAND_GEN:           jp random_next
