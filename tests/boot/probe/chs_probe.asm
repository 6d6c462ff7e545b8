; A master boot record that reads a list of CHS locations through INT 13h
; and reports, for each, the eight tag bytes at offset 1B0h of the sector
; the BIOS returned. Tests stamp a tag into every sector the partition
; tables point at, so the report shows whether the BIOS's geometry and the
; tables' CHS values name the same sectors. The partition table at 1BEh
; stays the disk's own: the probe uses only bytes 000h-1B7h.
;
;   +150h  number of locations (at most 25)
;   +151h  locations, 4 bytes each: DL DH CL CH
;
; Report, one line per location, then an end line:
;   QMCHS DDHHCCSS ok TTTTTTTT      (DL DH CL CH as hex, tag as characters)
;   QMCHS DDHHCCSS err XX           (AH of the last failed attempt)
;   QMCHS end

        bits 16
%include "macros.inc"
        org 0x7C00

LIST_COUNT  equ 0x7C00 + 0x150
LIST        equ 0x7C00 + 0x151
BUFFER      equ 0x8000

        start_real_mode

        mov bp, LIST
        mov cl, [LIST_COUNT]
        xor ch, ch
        jcxz .end
.loc:   push cx
        mov si, s_head
        call put_str
        mov si, bp
        mov cx, 4
        call put_bytes
        mov di, 3                       ; attempts
.read:  mov dx, [bp]
        mov cx, [bp + 2]
        mov bx, BUFFER
        mov ax, 0x0201
        int 0x13
        jnc .ok
        mov [err], ah
        xor ax, ax
        int 0x13
        dec di
        jnz .read
        mov si, s_err
        call put_str
        mov al, [err]
        call put_hex8
        jmp .eol
.ok:    mov si, s_ok
        call put_str
        mov si, BUFFER + 0x1B0
        mov cx, 8
.tag:   lodsb
        call put_char
        loop .tag
.eol:   mov al, 10
        call put_char
        add bp, 4
        pop cx
        loop .loc
.end:   mov si, s_end
        call put_str
        jmp finish

%include "report.inc"

s_head: db "QMCHS ", 0
s_ok:   db " ok ", 0
s_err:  db " err ", 0
s_end:  db "QMCHS end", 10, 0
err:    db 0

%if $ - $$ > 0x150
%error "CHS probe code runs into its list"
%endif
        times 0x1B8 - ($ - $$) db 0
        times 0x1FE - ($ - $$) db 0
        dw 0xAA55
