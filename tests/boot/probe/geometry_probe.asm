; A partition boot sector that shows on the screen the geometry the BIOS
; gives the drive it was started from (INT 13h function 08h for DL), for a
; run that sees the screen but no debug console:
;
;   QMGEO TTTT dl=DD heads=HHHH sectors=SS
;
; heads and sectors per track in hexadecimal, TTTT the tag the tests stamp
; at offset 2. Then it halts.

        bits 16
%include "macros.inc"
        org 0x7C00

        jmp short entry
tag:    db "????"                      ; offset 2, stamped by the tests
%if tag - $$ != 2
%error "tag must sit at offset 2"
%endif

entry:
        start_real_mode
        push dx
        mov si, s_head
        call put_str
        mov si, tag
        mov cx, 4
.tag:   lodsb
        call put_char
        loop .tag
        mov si, s_dl
        call put_str
        pop dx
        push dx
        mov al, dl
        call put_hex8
        pop dx
        mov ah, 0x08
        int 0x13
        push cx
        mov si, s_heads
        call put_str
        mov al, dh
        xor ah, ah
        inc ax                          ; DH is the last head
        call put_hex16
        mov si, s_sectors
        call put_str
        pop ax
        and al, 0x3F
        call put_hex8
.halt:  hlt
        jmp .halt

; put_str: the zero-ended string at SI. put_char: AL. put_hex16: AX,
; put_hex8: AL, in hexadecimal. Clobber AX, BX and SI.
put_str:
        cld
        lodsb
        test al, al
        jz .done
        call put_char
        jmp put_str
.done:  ret

put_char:
        push si
        mov ah, 0x0E
        mov bx, 0x0007
        int 0x10
        pop si
        ret

put_hex16:
        push ax
        mov al, ah
        call put_hex8
        pop ax
put_hex8:
        push ax
        shr al, 1
        shr al, 1
        shr al, 1
        shr al, 1
        call .nibble
        pop ax
.nibble:
        and al, 0x0F
        add al, '0'
        cmp al, '9'
        jbe .out
        add al, 'A' - '9' - 1
.out:   jmp put_char

s_head:    db "QMGEO ", 0
s_dl:      db " dl=", 0
s_heads:   db " heads=", 0
s_sectors: db " sectors=", 0

%if $ - $$ > 510
%error "probe does not fit into one sector"
%endif
        times 510 - ($ - $$) db 0
        dw 0xAA55
