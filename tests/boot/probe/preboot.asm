; A pre-boot sector for drive 00h (a floppy that the BIOS boots first). It
; prepares the machine the way a test asks, reports that state on the
; debug console, and then starts sector 1 of drive 80h exactly as the BIOS
; would: loaded to 0000:7C00, DL = 80h. This gives the boot code under test
; a known screen, cursor shape and memory size to start from.
;
; Options, stamped by the tests at fixed offsets:
;   +2  video mode to set with INT 10h function 00h (0: leave the BIOS's)
;   +3  1: fill all 2000 cells of the text screen with the test pattern
;       (cell i: character (i * 37 + 11) mod 256, attribute (i * 11 + 3) mod 256)
;   +4  cursor shape to set with INT 10h function 01h (0: leave it)
;   +6  KB to take off the base memory size at 0040:0013, as a resident
;       program would
;
; Report: QMPRE int1c=SSSS:OOOO cursor=CCCC mode=MM mem=KKKK

        bits 16
%include "macros.inc"
        org 0x0600                      ; runs from its relocated copy

        jmp short entry
opt_mode:    db 0
opt_fill:    db 0
opt_cursor:  dw 0
opt_reserve: db 0
%if opt_mode - $$ != 2 || opt_reserve - $$ != 6
%error "pre-boot options moved"
%endif

entry:
        start_real_mode
        move_to_0600 relocated

relocated:
        mov al, [opt_mode]
        test al, al
        jz .mode_done
        mov ah, 0x00
        int 0x10
.mode_done:
        cmp byte [opt_fill], 1
        jne .fill_done
        mov ah, 0x0F
        int 0x10
        mov bx, 0xB800
        cmp al, 7
        jne .seg
        mov bx, 0xB000
.seg:   mov es, bx
        xor di, di
        xor cx, cx                      ; cell index i
.cell:  mov ax, cx
        mov dx, 37
        mul dx
        add al, 11
        mov bl, al                      ; character
        mov ax, cx
        mov dx, 11
        mul dx
        add al, 3
        mov ah, al                      ; attribute
        mov al, bl
        stosw
        inc cx
        cmp cx, 2000
        jb .cell
        xor ax, ax
        mov es, ax
.fill_done:
        mov cx, [opt_cursor]
        jcxz .cursor_done
        mov ah, 0x01
        int 0x10
.cursor_done:
        mov al, [opt_reserve]
        xor ah, ah
        sub [0x0413], ax

        mov si, s_head
        call put_str
        put_int1c_vector
        mov si, s_cursor
        call put_str
        mov ah, 0x03
        mov bh, 0
        int 0x10
        mov ax, cx
        call put_hex16
        mov si, s_mode
        call put_str
        mov ah, 0x0F
        int 0x10
        call put_hex8
        mov si, s_mem
        call put_str
        int 0x12
        call put_hex16
        mov al, 10
        call put_char

        load_drive80_sector1 s_fail
        mov dx, 0x0080
        jmp 0:0x7C00

%include "report.inc"

s_head:   db "QMPRE int1c=", 0
s_cursor: db " cursor=", 0
s_mode:   db " mode=", 0
s_mem:    db " mem=", 0
s_fail:   db "QMPRE cannot read drive 80h", 10, 0

%if $ - $$ > 510
%error "pre-boot sector does not fit into one sector"
%endif
        times 510 - ($ - $$) db 0
        dw 0xAA55
