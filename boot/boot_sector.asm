; Quillmark first-stage boot sector, and the standard boot code.
;
; The BIOS loads it from sector 1 of the first hard disk to 0000:7C00. It moves
; itself to 0000:0600, and when LoaderEnable is 1 reads the four loader sectors
; into the top 16 KB of conventional memory, checks their checksum and starts
; the loader. Otherwise, and whenever the loader cannot be used, it boots the
; active partition like a standard master boot record.
;
; Assembled with STANDARD defined, the same source gives the standard boot
; code that SETUP puts back when the boot manager is taken off a disk: only
; the active-partition path, no signature, no loader fields, so nothing will
; take the disk for one with the boot manager installed.
;
; The sector keeps the disk's own partition table and disk identifier: SETUP
; copies those in when it installs, so nothing here may use 1B8h-1FDh.

bits 16
cpu 8086
org 0x0600                      ; addresses are those of the relocated copy
%ifdef MAP                      ; the build's symbol map, for the layout test
[map symbols MAP]
%endif
%include "fields.inc"

BIOS_LOAD       equ 0x7C00      ; where the BIOS and we put a boot sector
RELOC           equ 0x0600      ; where this sector runs after the move
PART_TABLE      equ RELOC + 0x1BE
LOADER_WORDS    equ 1016        ; words covered by the checksum
LOADER_SECTORS  equ 4
ATTEMPTS        equ 5           ; disk attempts before a read counts as failed
PACKET          equ BIOS_LOAD - 2 - 16  ; the disk address packet, on the stack

; ---- The boot manager's own parts ----------------------------------------
; The standard boot code is this source without the boot manager: each part
; is a macro used at its place in the sector below, empty (or in the
; standard form) when STANDARD is defined. This is the one place where the
; two differ.
%ifndef STANDARD

; What tells SETUP and the boot menu that the boot manager is installed.
%macro ManagerHeader 0
; ---- 000h: fixed header --------------------------------------------------
pin 0x000
        jmp short Start         ; EB 06
pin 0x002
        db "QMRK"
pin 0x006
        dw 0x019A               ; LayoutVersion

; ---- 008h-0F3h: code -----------------------------------------------------
pin 0x008
%endmacro

; After the move: the loader, when it is enabled and reads back whole; else
; on to the active partition, with a message when the loader failed.
%macro StartLoader 0
        cmp byte [LoaderEnable], 1
        jne ActivePartition

        ; The loader goes to the start of the top 16 KB of base memory.
        int 0x12                ; AX = base memory in KB
        sub ax, 16
        mov cl, 6
        shl ax, cl              ; KB to paragraphs
        mov es, ax
        xor bx, bx
        mov si, LoaderChecksum  ; the checksum, kept for below,
        lodsw
        push ax
        lodsw                   ; and the loader's location: DX, then CX
        xchg ax, dx
        lodsw
        xchg ax, cx
        mov ax, 0x0200 + LOADER_SECTORS
        call ReadSectors
        pop dx                  ; DX = LoaderChecksum
        mov si, MsgLoaderRead
        jc LoaderFailed

        xor si, si              ; XOR the covered words of the copy just read
        mov cx, LOADER_WORDS    ; into LoaderChecksum: zero when they match
.sum:   es lodsw
        xor dx, ax
        loop .sum               ; leaves ZF of the last XOR
        mov si, MsgLoaderCorrupt
        jnz LoaderFailed

        push es                 ; start the loader at segment:0 with DS = 0
        push ds                 ; DS = 0: the offset
        retf

LoaderFailed:
        call Print              ; "Error loading" or the corrupted image,
        call Print              ; then " qmark" or nothing,
        mov si, MsgTrying       ; then the part both messages end with
        call Print
        xor ah, ah              ; wait for a key, and forget it
        int 0x16
        cld
        push ds
        pop es                  ; ES = 0 again
%endmacro

; The fields the installation fills in, between the two code regions.
%macro LoaderFields 0
        region_end 0x0F4, code

; ---- 0F4h-0FAh: fields filled in by the install ------------------------
pin 0x0F4
LoaderChecksum: dw 0
pin 0x0F6
LoaderLocation: db 0, 0, 0, 0   ; DL, DH, CL, CH
pin 0x0FA
LoaderEnable:   db 0

; ---- 0FBh-1B7h: more code, and the messages ------------------------------
pin 0x0FB
%endmacro

%macro ManagerMessages 0
; Messages share their parts: each is printed as its pieces in turn.
MsgLoaderRead:
MsgLoadSystem:    db "Error loading", 0
                  db " qmark", 0
MsgLoaderCorrupt: db "The qmark loader image is corrupted", 0
                  db 0
MsgTrying:        db ", trying active partition", 13, 10, "> ", 0
%endmacro

%macro StandardMessages 0       ; the boot manager shares its "Error loading"
%endmacro

%define MESSAGES_REGION code and messages
%define TABLE_FILL 0xFF

%else  ; STANDARD: the active-partition path alone

%macro ManagerHeader 0
%endmacro
%macro StartLoader 0
%endmacro
%macro LoaderFields 0
%endmacro
%macro ManagerMessages 0
%endmacro

%macro StandardMessages 0
MsgLoadSystem:    db "Error loading", 0
%endmacro

%define MESSAGES_REGION code
%define TABLE_FILL 0x00

%endif

        ManagerHeader           ; 000h-007h, the code from 008h
Start:
        cli
        xor ax, ax
        mov ss, ax
        mov sp, BIOS_LOAD
        mov ds, ax
        mov es, ax
        sti
        cld
        mov si, sp              ; SP = 7C00h, the sector as the BIOS loaded it
        mov di, RELOC
        mov cx, 256
        rep movsw
        jmp 0:Relocated

Relocated:
        StartLoader

; Boot the active partition of the table, as a standard master boot record.
ActivePartition:
        mov si, PART_TABLE
        mov cx, 4
.scan:  mov al, [si]
        shl al, 1               ; 80h: CF and ZF; 00h: ZF only; others: NZ
        jnz InvalidTable
        jc .found
        add si, 16
        loop .scan
        int 0x18                ; no active partition: the BIOS takes over
        jmp short Halt          ; should it ever return

.found: mov di, si              ; every entry after the active one must be 00h
.rest:  dec cx
        jz ReadActive
        add di, 16
        cmp byte [di], 0
        je .rest
InvalidTable:
        mov si, MsgInvalidTable
        jmp short Stop

; The active partition's boot sector: where the BIOS has the extensions, by
; the starting sector the entry stores, which names it whatever geometry the
; BIOS gives the disk; else by the entry's CHS, as standard boot code reads it.
ReadActive:
        push si                 ; the entry, for the hand-over
        lodsw
        xchg ax, dx             ; DL = boot flag 80h, DH = start head
        mov ah, 0x41            ; are the extensions there? Only when the
        mov bx, 0x55AA          ; answer is all there: carry clear, BX =
        call Bios13             ; AA55h and the packet functions in CX; a
        jc .chs                 ; BIOS without them may leave anything in
        cmp bx, 0xAA55          ; BX and CX. (Bios13 keeps AX, DX.)
        stc
        jne .chs                ; CF: by CHS
        test cl, 1              ; CF clear; ZF: no packet functions among them
.chs:   lodsw                   ; (these keep the flags) start sector and
        xchg ax, cx             ; cylinder,
        mov ax, 0x0201
        mov bx, BIOS_LOAD       ; to 0000:7C00
        jbe .read               ; CF or ZF: by CHS
        cpu 386                 ; a BIOS with the extensions runs on a 386 at least
        push ds                 ; disk address packet, on the stack (segment 0):
        push ds                 ; sector number bits 32-63 zero,
        push dword [si + 4]     ; bits 0-31 from the entry (SI is at +4),
        push ds                 ; buffer 0000:7C00,
        push bx
        push byte 1             ; one sector,
        push byte 16            ; the packet's size
        cpu 8086
        mov si, sp              ; = PACKET: SP was 7C00h before the pushes
        mov ah, 0x42
.read:  call ReadSectors
        mov sp, BIOS_LOAD - 2   ; drops the packet; keeps the flags
        pop si
        mov di, MsgLoadSystem
        jc StopDi
        cmp word [BIOS_LOAD + 0x1FE], 0xAA55
        mov di, MsgNoSystem
        jne StopDi
        jmp sp                  ; SP = 7C00h again, CS 0: to 0000:7C00 with
                                ; DS:SI = the entry, DL = 80h, DH = its head

; Both disk messages end in the same words.
StopDi: mov si, di
        call Print
        mov si, MsgSystem
Stop:   call Print
Halt:   jmp short Halt

        LoaderFields            ; 0F4h-0FAh, the code again from 0FBh

; The routines that do not fit in front of the fixed fields; the messages
; come last, so that 1B7h, in front of the disk identifier, stays zero.

; ReadSectors: INT 13h read with up to five attempts, resetting the disk
; system after every failed one, the fifth included.
;   in:  AX = 02h:count, ES:BX = buffer, CX/DX = location (INT 13h form);
;        or AH = 42h, DS:SI = the disk address packet at PACKET
;   out: CF set when the fifth attempt failed
;   keeps AX, BX, CX, DX, SI, ES; clobbers DI
ReadSectors:
        mov di, ATTEMPTS
.try:   call Bios13
        jnc .done
        push ax
        xor ah, ah              ; reset the disk system for drive DL
        call Bios13
        pop ax
        ; A failed packet read leaves in the packet how many sectors came
        ; (none): ask for the one again. For a CHS read that place is free
        ; stack below SP.
        mov byte [PACKET + 2], 1
        dec di
        jnz .try
        stc
.done:  ret

; Bios13: INT 13h function AH. Some BIOSes change SI, DI or ES, or the
; direction flag, though they return nothing there; this keeps them, and DX,
; where function 41h may return a version in DH.
;   out: CF as the BIOS set it, BX and CX as it left them; AX, DX kept
Bios13: push ax
        push dx
        push si
        push di
        push es
        int 0x13
        pop es
        pop di
        pop si
        pop dx
        pop ax
        cld
.done:  ret

; Print: teletype output of a zero-ended text.
;   in:  DS:SI = text
;   clobbers AX, BX, SI
Print:  mov bx, 0x0007          ; page 0, colour 7
.next:  cld                     ; after INT 16h or 10h, whatever they left
        lodsb
        test al, al
        jz Bios13.done
        mov ah, 0x0E
        push si
        int 0x10
        pop si
        jmp short .next

        ManagerMessages
MsgInvalidTable:  db "Invalid partition table", 0
        StandardMessages
MsgNoSystem:      db "No", 0
MsgSystem:        db " operating system", 0

        region_end 0x1B8, MESSAGES_REGION

; ---- 1B8h-1BDh: the disk identifier, kept from the disk --------------------
pin 0x1B8
        times 6 db 0

; ---- 1BEh: partition table, filled from the disk's own -------------------
pin 0x1BE
        times 64 db TABLE_FILL
pin 0x1FE
        db 0x55, 0xAA
pin 0x200
