; A minimal standard master boot record, used only to try the harness and
; the probes on their own: it moves itself to 0000:0600, starts the first
; active partition's boot sector with DS:SI at its entry and DL = 80h, and
; reports any failure on the debug console.

        bits 16
%include "macros.inc"
        org 0x0600

        start_real_mode
        move_to_0600 relocated

relocated:
        mov si, 0x07BE
        mov cx, 4
.scan:  cmp byte [si], 0x80
        je .found
        add si, 16
        loop .scan
        mov si, s_none
        jmp fail
.found: mov dx, [si]
        mov cx, [si + 2]
        mov bx, 0x7C00
        mov ax, 0x0201
        int 0x13
        mov si, s_read
        jc fail
        cmp word [0x7DFE], 0xAA55
        mov si, s_sig
        jne fail
        mov si, 0x07BE
.again: cmp byte [si], 0x80
        je .go
        add si, 16
        jmp .again
.go:    mov dl, 0x80
        jmp 0:0x7C00

fail:   call put_str
        jmp finish

%include "report.inc"

s_none: db "QMFIX no active partition", 10, 0
s_read: db "QMFIX read error", 10, 0
s_sig:  db "QMFIX no signature", 10, 0

%if $ - $$ > 0x1B8
%error "fixture MBR too long"
%endif
        times 0x1FE - ($ - $$) db 0
        dw 0xAA55
