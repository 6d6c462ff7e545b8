; Quillmark boot-time menu loader.
;
; The first-stage boot sector reads these four sectors to the start of the top
; 16 KB of conventional memory and jumps to offset 0 with DS = 0 and
; SS:SP = 0000:7C00. The loader draws the boot menu over the BIOS's screen,
; counts the timeout down from the timer tick, lets the user choose, marks the
; chosen partition active in its partition sector (on disk too when
; ModifyStartId is 1), loads its boot sector to 0000:7C00, puts the screen,
; the cursor and the INT 1Ch vector back and hands over.
;
; SETUP edits the configuration (TimeoutTicks, LastEntry, DefaultEntry,
; ModifyStartId, the entries) in its copy of this image, so every field sits at
; a fixed offset; the build stops if one would move.

bits 16
cpu 8086
org 0
%ifdef MAP                      ; the build's symbol map, for the layout test
[map symbols MAP]
%endif
%include "fields.inc"

BIOS_LOAD       equ 0x7C00      ; where the partition's boot sector goes
SECTOR_COPY     equ 0x0600      ; where its partition sector goes
SECTOR_TABLE    equ SECTOR_COPY + 0x1BE
INT1C_VECTOR    equ 0x1C * 4    ; in segment 0
SAVED_SCREEN    equ 0x7F1       ; 2000 words right behind the image
SCREEN_WORDS    equ 2000
ATTEMPTS        equ 5

ENTRY_SIZE      equ 60          ; BootMenuEntry
ENTRY_LINE      equ 5           ; its display line
ENTRY_SLOT      equ 4

; Screen places: offset = row * 160 + column * 2.
BOX_TOP         equ 4 * 160 + 7 * 2
FIRST_LINE      equ 7 * 160 + 13 * 2
STATUS_LINE     equ 18 * 160 + 13 * 2
COUNTDOWN       equ 18 * 160 + 64 * 2
NEXT_BOX_ROW    equ 160 - 66 * 2        ; from behind column 72 to column 7 below
STATUS_WIDTH    equ 54
WAIT_TEXT       equ 18 * 160 + 57 * 2   ; "wait...", up to the countdown
%define TITLE   "Quillmark Version 2.0 Beta8"
%strlen TITLE_LENGTH TITLE
NOTICE_LINE     equ 20 * 160 + 8 * 2
BANNER_TITLE    equ BOX_TOP + 2 + (64 - TITLE_LENGTH) / 2 * 2   ; centred in row 4

; A text of exactly %2 characters and its zero byte.
%macro text 2
%strlen %%n %1
%if %%n != %2
%error text must be %2 characters, is %%n: %1
%endif
        db %1, 0
%endmacro

; A status line message: the text without the blanks that fill it to 54
; characters (DrawStatus puts those on the screen), and its zero byte.
%macro status 1
%strlen %%n %1
%if %%n > STATUS_WIDTH
%error message longer than the status line: %1
%endif
        db %1, 0
%endmacro

; A text centred in %2 characters (one blank more on the right when odd) and
; its zero byte.
%macro centred 2
%strlen %%n %1
%if %%n > %2
%error text longer than %2 characters: %1
%endif
        times (%2 - %%n) / 2 db ' '
        db %1
        times %2 - %%n - (%2 - %%n) / 2 db ' '
        db 0
%endmacro

; ---- 000h-357h: code -------------------------------------------------------
pin 0x000
Start:
        ; Take the timer tick over; the vector table is in segment 0 = DS.
        cli
        mov ax, TickHandler
        xchg ax, [INT1C_VECTOR]
        mov [cs:OldInt1c], ax
        mov ax, cs
        xchg ax, [INT1C_VECTOR + 2]
        mov [cs:OldInt1c + 2], ax
        sti
        push cs
        pop ds

        mov ah, 0x03            ; keep the cursor shape of page 0, then hide it
        xor bh, bh
        int 0x10
        mov [CursorShape], cx
        mov ah, 0x01
        mov cx, 0x2000
        int 0x10

        mov ah, 0x0F            ; monochrome adapter: other memory, other colours
        int 0x10
        push ds                 ; not before: a BIOS may change ES and the
        pop es                  ; direction flag in INT 10h
        cld
        and al, 0x7F            ; bit 7 only tells the mode was set without clearing
        mov bx, 0xB800
        cmp al, 7
        jne .colour
        mov bh, 0xB0
        mov si, MonoAttributes
        mov di, ScreenAttributes
        mov cx, 7
        rep movsb
.colour:
        mov [VideoSegment], bx

        push ds                 ; keep the screen as the BIOS left it
        mov ds, bx
        xor si, si
        mov di, SAVED_SCREEN
        mov cx, SCREEN_WORDS
        rep movsw
        pop ds
        mov es, bx              ; ES stays on the screen while the menu runs

        cli
        mov byte [TimerRunning], 1
        call FullCountdown

; The menu: box, status line, entries, entry 0 selected. The selection is
; BX = address of its display line, BP = its screen offset.
Menu:
        mov di, BOX_TOP
        mov al, ' '             ; the banner row, blank
        mov ah, [AttrBanner]
        call SideRow
        mov bl, 15              ; 15 rows of fill
.fill:  mov al, 0xB1
        mov ah, [AttrFill]
        call SideRow
        dec bl
        jnz .fill
        mov al, ' '             ; the notice row
        mov ah, [AttrNotice]
        call SideRow
        mov dx, 0xBCC8          ; the bottom edge and its corners
        mov al, 0xCD            ; (AH: Row leaves the frame attribute there)
        call Row
        mov di, NOTICE_LINE     ; the texts of the two rows
        mov si, NoticeLine
        mov ah, [AttrNotice]
        call DrawText
        mov di, BANNER_TITLE
        mov si, BannerTitle
        mov ah, [AttrBanner]
        call DrawText

        cli
        call DrawTimerMessage
        sti

        mov bx, Entries + ENTRY_LINE
        mov bp, FIRST_LINE
        xor cx, cx
.entry: mov [LastLineAddress], bx
        mov [LastLineScreen], bp
        call Unselect
        add bx, ENTRY_SIZE
        add bp, 160
        inc cx
        cmp cl, [LastEntry]
        jbe .entry

SelectFirst:
        mov bx, Entries + ENTRY_LINE
        mov bp, FIRST_LINE
Select: mov ah, [AttrHighlight]
        call DrawSelection

MainLoop:
        mov ah, 0x01
        call Keyboard
        jnz .key
        ; Nothing to do before the next interrupt: the tick or a key wakes
        ; the processor again, so the wait costs no processor time.
        sti
        hlt
        cmp word [Countdown], 0
        jg MainLoop
        mov al, [DefaultEntry]
        jmp BootIndex

.escape:                        ; stop, or restart with the full timeout
        cli
        xor byte [TimerRunning], 1
        call DrawTimerMessage
        call FullCountdown
        jmp MainLoop

.down:  call Unselect
        cmp bx, [LastLineAddress]
        je SelectFirst
        add bx, ENTRY_SIZE
        add bp, 160
        jmp Select

.up:    call Unselect
        cmp bx, Entries + ENTRY_LINE
        je .last
        sub bx, ENTRY_SIZE
        sub bp, 160
        jmp Select
.last:  mov bx, [LastLineAddress]
        mov bp, [LastLineScreen]
        jmp Select

.enter: call Unselect
        lea si, [bx - ENTRY_LINE]
        jmp BootEntry

.key:   xor ah, ah
        call Keyboard
        cmp al, 0x0D
        je .enter
        cmp al, 0x1B
        je .escape
        test al, al
        jnz .digit
        cmp ah, 0x50
        je .down
        cmp ah, 0x48
        je .up
.digit: sub al, '0'
        cmp al, [LastEntry]
        ja MainLoop

; Boot entry AL (0 to LastEntry).
BootIndex:
        mov ah, ENTRY_SIZE
        mul ah
        add ax, Entries
        xchg ax, si

; Boot the BootMenuEntry at SI. Never called: the stack must be as the first
; stage left it when the partition's boot sector starts.
; Where the BIOS has the extensions, every sector is reached by its number:
; the partition sector along the disk's chain (Locate), the boot sector by
; the partition's start counted from the start of the disk. Then the
; geometry the BIOS gives the drive plays no part. Without them, by CHS as
; stored: the partition sector at the entry's location, the boot sector at
; the partition's start CHS, which must name the sector the partition starts
; at in the BIOS's geometry. BP: 4000h with the extensions, 0 without (the
; menu sets it again when it is drawn).
BootEntry:
        xor bp, bp
        mov es, bp
        mov dl, [si]
        mov ah, 0x41            ; they are there only when the answer is
        mov bx, 0x55AA          ; all there: carry clear, BX = AA55h and
        call Int13              ; the packet functions in CX; a BIOS
        jc .chs                 ; without them may leave anything in BX
        cmp bx, 0xAA55          ; and CX
        stc
        jne .chs                ; CF: by CHS
        test cl, 1              ; CF clear; ZF: no packet functions among them
.chs:   mov bx, SECTOR_COPY     ; its partition sector to 0000:0600
        mov dx, [si]            ; (41h returns a version in DH)
        mov cx, [si + 2]
        jbe .bychs
        mov bp, 0x4000
        call Locate
        jmp short .read
.fail:  jmp LoadError           ; in reach of the checks around it
.bychs: push dx                 ; its number in the BIOS's geometry first:
        call SectorNumber       ; a place in the chain has none
        mov [PacketLba], ax
        mov [PacketLba + 2], dx
        pop dx
        jc .read
        mov ax, 0x0201
        call DiskRetry
.read:  jc .fail

        ; A table moved since the menu was made shows as a sector without
        ; 55 AA or an unused slot: nothing is booted from it, nor written.
        cmp word [es:SECTOR_COPY + 0x1FE], 0xAA55
        jne .fail
        mov di, SECTOR_TABLE + 64  ; the chosen entry becomes the only active one
.clear: sub di, 16
        mov byte [es:di], 0
        cmp di, SECTOR_TABLE
        ja .clear
        mov al, [si + ENTRY_SLOT]
        and al, 3               ; a slot outside the table must not hit memory
        mov ah, 16
        mul ah
        add di, ax
        cmp byte [es:di + 4], 0
        je .fail

        mov byte [es:di], 0x80

        ; Without the extensions the partition's start CHS must lead, in
        ; the BIOS's geometry, to its start counted from the partition
        ; sector's number. Else it names some other sector: a start beyond
        ; cylinder 1023 (stored as 1023/254/63), or a table made for
        ; another geometry.
        test bp, bp
        jnz .write              ; PacketLba holds the sector's number
        push dx
        push cx
        mov dh, [es:di + 1]
        mov cx, [es:di + 2]
        call SectorNumber
        pop cx
        jc .other
        sub ax, [es:di + 8]
        sbb dx, [es:di + 10]
        sub ax, [PacketLba]
        sbb dx, [PacketLba + 2]
        or ax, dx               ; (CF clear) ZF: the start CHS leads there
.other: pop dx
        jc .fail
        jnz .fail

.write: cmp byte [ModifyStartId], 1
        jne .absolute
        mov ax, 0x0301          ; write it back to where it was read, as stored
        call DiskAsRead
        mov si, MsgWriteError
        jc Error

        ; The entry's start counts from its partition sector; the partition's
        ; boot code takes it as counted from the start of the disk, and so
        ; does the read by number.
.absolute:
        mov ax, [es:di + 8]
        mov bx, [es:di + 10]
        add ax, [PacketLba]
        adc bx, [PacketLba + 2]
        mov [es:di + 8], ax
        mov [es:di + 10], bx
        mov [PacketLba], ax
        mov [PacketLba + 2], bx

        ; DL is still the entry's drive
        mov dh, [es:di + 1]     ; the partition's start head, sector, cylinder
        mov cx, [es:di + 2]
        mov bx, BIOS_LOAD
        mov ax, 0x0201          ; or by its start, in PacketLba
        call DiskAsRead
        jc LoadError
        cmp word [es:BIOS_LOAD + 0x1FE], 0xAA55
        mov si, MsgNoSystem
        jne Error

        push di
        push dx
        mov cx, [CursorShape]
        mov ah, 0x01
        int 0x10
        cld
        ; The tick handler writes to the screen until it is unhooked, so the
        ; screen goes back and the vector is restored in one go.
        cli
        mov es, [VideoSegment]
        mov si, SAVED_SCREEN
        xor di, di
        mov cx, SCREEN_WORDS
        rep movsw
        xor ax, ax
        mov es, ax
        mov si, OldInt1c
        mov di, INT1C_VECTOR
        movsw
        movsw
        sti
        pop dx
        pop si
        mov al, dl
        push es
        pop ds
        jmp 0:BIOS_LOAD         ; DS:SI = entry, DL = AL = drive, DH = head

LoadError:
        mov si, MsgLoadError
; Show the error at SI with the timer stopped, wait for a key, then the menu.
Error:
        mov es, [VideoSegment]
        cli
        mov byte [TimerRunning], 0
        call FullCountdown
        mov ah, [AttrError]
        call DrawStatus
        mov si, MsgPressKey     ; the part all error messages end with
        call DrawText
        xor ah, ah
        call Keyboard
        jmp Menu

; FullCountdown: Countdown = TimeoutTicks, then interrupts on again (the
; callers change the timer's state with interrupts off).
FullCountdown:
        mov ax, [TimeoutTicks]
        mov [Countdown], ax
        sti
        ret

; Int13: INT 13h function AH, with DS:SI at the disk address packet for the
; functions that take one. Some BIOSes change registers they return nothing
; in, or the direction flag; this keeps SI, DI, BP, ES and DF.
;   out: CF and the result registers as the BIOS set them
Int13:  push si
        push di
        push bp
        push es
        mov si, Packet
        int 0x13
        pop es
        pop bp
        pop di
        pop si
        cld
        ret

; Keyboard: INT 16h function AH, keeping what the menu holds in registers
; (the selection in BX and BP, the screen in ES) and the direction flag.
;   out: AX and ZF as the BIOS set them
Keyboard:
        push bx
        push bp
        push es
        int 0x16
        pop es
        pop bp
        pop bx
        cld
        ret

; DrawTimerMessage: the message for the timer's state into the status line.
; Called with interrupts disabled so the tick never writes into half of it.
;   clobbers AX, CX, SI, DI
DrawTimerMessage:
        mov ah, [AttrText]
        mov si, MsgTimerStopped
        cmp byte [TimerRunning], 1
        jne DrawStatus
        mov si, MsgTimerRunning
        call DrawStatus         ; leaves SI at "wait..."
        mov di, WAIT_TEXT
        jmp DrawText

; Unselect: the selected line back in the text attribute.
; DrawSelection: the line at BX to screen offset BP in attribute AH.
;   clobbers AX, SI, DI
Unselect:
        mov ah, [AttrText]
DrawSelection:
        mov si, bx
        mov di, bp
        ; falls through

; DrawText: a zero-ended text into the screen.
;   in:  DS:SI = text, ES:DI = screen offset, AH = attribute
;   out: SI behind the zero byte, DI behind the last cell; clobbers AL
DrawText:
.next:  lodsb
        test al, al
        jz .done
        stosw
        jmp .next
.done:  ret

; TickHandler (INT 1Ch): counts down while the timer runs and shows the
; seconds left at row 18, columns 64-65. DS may hold anything here.
TickHandler:
        cmp byte [cs:TimerRunning], 1
        jne .out
        push ax
        push bx
        push dx
        push es
        mov ax, [cs:Countdown]
        dec word [cs:Countdown]
        test ax, ax
        jg .secs
        xor ax, ax              ; no time left (or below zero): ".0"
.secs:  cwd
        mov bx, 18
        div bx                  ; AX = seconds
        cmp ax, 99              ; more than two digits can show
        jbe .split
        mov ax, 99
.split: aam                     ; AH = tens, AL = units
        add ax, '00'
        xchg al, ah
        cmp al, '0'             ; a tens digit 0 continues the dots of "wait..."
        jne .show
        mov al, '.'
.show:  mov es, [cs:VideoSegment]
        mov dl, ah
        mov ah, [cs:AttrText]
        mov [es:COUNTDOWN], ax
        mov al, dl
        mov [es:COUNTDOWN + 2], ax
        pop es
        pop dx
        pop bx
        pop ax
.out:   iret

MonoAttributes: db 0x07, 0x70, 0x07, 0x0A, 0x0A, 0x70, 0x70

        region_end 0x358, code

; ---- 358h-36Eh: run-time fields and configuration -------------------------
pin 0x358
OldInt1c:        dw 0, 0        ; offset, segment
pin 0x35C
TimeoutTicks:    dw 0x0179      ; 20 seconds
pin 0x35E
Countdown:       dw 0
pin 0x360
TimerRunning:    db 0
pin 0x361
                 db 0x90
pin 0x362
CursorShape:     dw 0
pin 0x364
VideoSegment:    dw 0
pin 0x366
LastEntry:       db 0
pin 0x367
DefaultEntry:    db 0
pin 0x368
ModifyStartId:   db 0
pin 0x369
LastLineAddress: dw 0
pin 0x36B
LastLineScreen:  dw 0
pin 0x36D
ChosenEntry:     dw 0

; ---- 36Fh-3FAh: texts and code ---------------------------------------------
pin 0x36F
BannerTitle:     db TITLE, 0

; Locate: the partition sector an entry names, read by sector number into
; ES:BX: the master boot record for cylinder 0, head 0, sector 1; any other
; along the disk's extended chain from the master boot record, following
; the first entry of type 05h, 0Fh or 85h of each sector (the master boot
; record's counted from the start of the disk, every further one from the
; start of the extended partition), up to the sector whose link stores the
; entry's CHS as its start, or, for an entry that names its place in the
; chain (sector bits 0), up to that place. The CHS is only compared with
; what the tables hold, so the BIOS's geometry plays no part.
;   in:  DL = drive, DH/CX = the entry's location
;   out: CF set on failure; PacketLba = the sector's number
;   clobbers EAX, CH (for a place), DI and the upper half of EBP
;   (EBP holds the start of the extended partition across INT 13h, which
;   need not keep the upper halves of the registers)
Locate:
        cpu 386                 ; a BIOS with the extensions runs on a 386 at least
        push bp
        push si                 ; its address bounds the links followed: a
        xor eax, eax            ; chain may lead round in a circle
        xor ebp, ebp            ; the start of the extended partition, not known yet
        mov al, dh
        mov di, cx
        dec di
        or di, ax               ; DI = 0: the sector to read is the one named
        mov al, ah
.read:  mov [PacketLba], eax
        mov ah, 0x42            ; (42h takes nothing in AL)
        push ebp                ; BIOS code of 16 bits keeps only its lower half
        call DiskRetry
        pop ebp
        jc .out
        test di, di
        jz .out                 ; (CF clear)
        dec si
        jz .none
        mov di, SECTOR_TABLE + 4
.find:  mov al, [es:di]         ; system ID
        cmp al, 0x0F
        je .link
        and al, 0x7F            ; 05h and 85h
        cmp al, 0x05
        je .link
        add di, 16
        cmp di, SECTOR_TABLE + 4 + 64
        jb .find
.none:  stc                     ; the chain ends before the sector named
.out:   pop si
        pop bp
        ret
.link:  mov eax, [es:di + 4]
        add eax, ebp
        test ebp, ebp
        jnz .named
        mov ebp, eax            ; the master boot record's link
.named: test cl, 0x3F
        jz .place
        cmp [es:di - 3], dh     ; the link's start head, sector and cylinder
        jne .read
        cmp [es:di - 2], cx
        jne .read
.this:  xor di, di
        jmp short .read
.place: sub ch, 1
        jc .this
        jmp short .read
        cpu 8086

        region_end 0x3FB, code behind the banner

; ---- 3FBh-43Bh: the notice line (SETUP's preview shows it too) --------------
pin 0x3FB
NoticeLine:      centred "Up/Down: select   Enter/0-9: start   Esc: stop/restart timer", 64

; ---- 43Ch-591h: messages and code ---------------------------------------------
pin 0x43C
; The status line shows the texts of a message one after the other and
; blanks behind them; "wait..." has its own place in front of the countdown.
MsgTimerRunning: status " Press <Esc> to stop timer"
                 status "wait..."
MsgTimerStopped: status " Press <Esc> to restart timer"
MsgLoadError:    status " Error loading operating system"
MsgNoSystem:     status " No operating system"
MsgWriteError:   status " Error writing partition sector"
MsgPressKey:     status ", press any key..."

; The disk address packet of the reads and writes by sector number.
Packet:          db 16, 0       ; its size
                 dw 1           ; sectors
                 dw 0, 0        ; buffer: offset (DiskRetry puts BX there), segment 0
PacketLba:       dd 0, 0        ; sector number

; DrawStatus: a message into the status line, with the blanks behind it.
;   in:  DS:SI = message, ES = screen, AH = attribute
;   clobbers AX, CX, SI, DI
DrawStatus:
        mov di, STATUS_LINE
        mov al, ' '
        mov cx, STATUS_WIDTH
        rep stosw
        mov di, STATUS_LINE
        jmp DrawText

; SideRow: a row of the box between its two side lines. Row: between the
; ends DL and DH. The ends in the frame attribute, the 64 cells between
; them all AX.
;   in:  ES:DI = screen offset of column 7
;   out: DI at column 7 of the next row; clobbers CX, DX
SideRow:
        mov dx, 0xBABA
Row:    push ax
        mov al, dl
        call .frame
        pop ax
        mov cx, 64
        rep stosw
        mov al, dh
        call .frame
        add di, NEXT_BOX_ROW
        ret
.frame: mov ah, [AttrFrame]
        stosw
        ret

; SectorNumber: the sector number of a CHS location in the geometry the
; BIOS gives its drive (INT 13h function 08h).
;   in:  DL = drive, DH/CX = location (INT 13h form)
;   out: DX:AX; CF set when the BIOS gives no geometry, for a head beyond
;        its last one and for sector 0; keeps BX, CX
SectorNumber:
        push bx
        push cx
        push dx
        mov ah, 0x08
        call Int13              ; DH = last head, CL bits 0-5 = sectors a track
        jc .out
        and cx, 0x3F
        pop bx                  ; the location's DX
        push bx
        cmp dh, bh              ; a head beyond the last one names no sector
        jb .out                 ; (CF)
        mov al, dh              ; (AH = 0: the call's status)
        inc ax
        mul cx
        xchg ax, bx             ; BX = sectors a cylinder, AX the location's DX
        mov al, ah
        mul cl                  ; AX = head * sectors a track
        pop dx
        pop cx                  ; the location's CX
        push cx
        push dx
        mov dx, cx
        and dx, 0x3F
        sub dx, 1               ; sector 0 names no sector (CF)
        jc .out
        add ax, dx              ; + sector - 1
        xchg ax, cx
        xchg al, ah             ; AX = cylinder: CH, and bits 8-9 from CL
        rol ah, 1
        rol ah, 1
        and ah, 3
        mul bx
        add ax, cx
        adc dx, 0
.out:   pop cx                  ; (the location's DX: DX is the result)
        pop cx
        pop bx
        ret

; DiskRetry: INT 13h transfer with up to five attempts, resetting the disk
; system after every failed one, the fifth included.
;   in:  AX = function:count, ES:BX = buffer, CX/DX = location (INT 13h form);
;        or AH = 42h/AX = 4301h (read/write one sector by number), ES = 0,
;        BX = buffer, DL = drive, PacketLba = the sector number
;   out: CF set when the fifth attempt failed
;   keeps every register
; DiskAsRead: the same for AX = 0201h or 0301h, by sector number instead
; where BootEntry reaches its sectors so (BP = 4000h).
DiskAsRead:
        or ax, bp               ; 02h and 03h become 42h and 43h
DiskRetry:
        push di
        mov di, ATTEMPTS
        mov [Packet + 4], bx
.try:   ; A failed packet transfer leaves in the packet how many sectors
        ; it moved (none): ask for the one again before every attempt.
        mov byte [Packet + 2], 1
        call Disk
        jnc .done
        push ax
        xor ah, ah              ; reset the disk system for drive DL
        call Disk
        pop ax
        dec di
        jnz .try
        stc
.done:  pop di
        ret

; Disk: INT 13h function AH, keeping every register.
;   out: CF as the BIOS set it
Disk:   push ax
        push bx
        push cx
        push dx
        call Int13
        pop dx
        pop cx
        pop bx
        pop ax
        ret

        region_end 0x592, code behind the messages

; ---- 592h-598h: ScreenAttributes --------------------------------------------
pin 0x592
ScreenAttributes:
AttrFrame:       db 0x07
AttrBanner:      db 0x7F
AttrFill:        db 0x68
AttrNotice:      db 0x01
AttrText:        db 0x06
AttrHighlight:   db 0x17
AttrError:       db 0x4C

; ---- 599h-7F0h: ten BootMenuEntry records of 60 bytes ----------------------
pin 0x599
Entries:         times 10 * ENTRY_SIZE db 0
pin 0x7F1
; ---- 7F1h-7FFh: tail, written with sector 5, read by nobody -----------------
                 times 15 db 0
pin 0x800
