; A partition boot sector that reports on the debug console what it was
; handed: every register at entry, the 16 bytes at DS:SI, the four boot
; flags of the partition sector copy at 0000:0600, the INT 1Ch vector, the
; cursor shape and video mode, and the base memory size. Tests tell the
; partitions apart by the four-byte tag at offset 2, which they stamp into
; each copy. One line, then the run ends.
;
;   QMPROBE tag=TTTT ax=.... bx=.... cx=.... dx=.... si=.... di=.... bp=....
;   sp=.... ds=.... es=.... ss=.... cs=.... entry=<32 hex> flags=<8 hex>
;   int1c=SSSS:OOOO cursor=.... mode=.. mem=....   (all on one line)

        bits 16
%include "macros.inc"
        org 0x7C00

        jmp short entry
tag:    db "????"                      ; offset 2, stamped by the tests
%if tag - $$ != 2
%error "tag must sit at offset 2"
%endif

entry:
        ; Keep everything before touching a register. CS is 0 at a proper
        ; hand-over; the report shows what it really was.
        mov [cs:r_ax], ax
        mov [cs:r_bx], bx
        mov [cs:r_cx], cx
        mov [cs:r_dx], dx
        mov [cs:r_si], si
        mov [cs:r_di], di
        mov [cs:r_bp], bp
        mov [cs:r_sp], sp
        mov [cs:r_ds], ds
        mov [cs:r_es], es
        mov [cs:r_ss], ss
        mov [cs:r_cs], cs

        ; The 16 bytes at DS:SI, copied before DS changes.
        push cs
        pop es
        mov di, r_entry
        mov cx, 16
        cld
        rep movsb

        xor ax, ax
        mov ds, ax
        mov es, ax
        mov ah, 0x03                    ; cursor of page 0: shape in CX
        mov bh, 0
        int 0x10
        mov [r_cursor], cx
        mov ah, 0x0F                    ; video mode in AL
        int 0x10
        mov [r_mode], al
        int 0x12                        ; base memory in KB
        mov [r_mem], ax

        mov si, s_head
        call put_str
        mov si, tag
        mov cx, 4
.tag:   lodsb
        call put_char
        loop .tag

        mov bx, regs                    ; name, value pairs
.reg:   mov si, [bx]
        test si, si
        jz .regs_done
        call put_str
        mov si, [bx + 2]
        mov ax, [si]
        call put_hex16
        add bx, 4
        jmp .reg
.regs_done:
        mov si, s_entry
        call put_str
        mov si, r_entry
        mov cx, 16
        call put_bytes
        mov si, s_flags
        call put_str
        mov al, [0x07BE]
        call put_hex8
        mov al, [0x07CE]
        call put_hex8
        mov al, [0x07DE]
        call put_hex8
        mov al, [0x07EE]
        call put_hex8
        mov si, s_int1c
        call put_str
        put_int1c_vector
        mov si, s_cursor
        call put_str
        mov ax, [r_cursor]
        call put_hex16
        mov si, s_mode
        call put_str
        mov al, [r_mode]
        call put_hex8
        mov si, s_mem
        call put_str
        mov ax, [r_mem]
        call put_hex16
        mov al, 10
        call put_char
        jmp finish

%include "report.inc"

s_head:   db "QMPROBE tag=", 0
s_ax:     db " ax=", 0
s_bx:     db " bx=", 0
s_cx:     db " cx=", 0
s_dx:     db " dx=", 0
s_si:     db " si=", 0
s_di:     db " di=", 0
s_bp:     db " bp=", 0
s_sp:     db " sp=", 0
s_ds:     db " ds=", 0
s_es:     db " es=", 0
s_ss:     db " ss=", 0
s_cs:     db " cs=", 0
s_entry:  db " entry=", 0
s_flags:  db " flags=", 0
s_int1c:  db " int1c=", 0
s_cursor: db " cursor=", 0
s_mode:   db " mode=", 0
s_mem:    db " mem=", 0

regs:   dw s_ax, r_ax, s_bx, r_bx, s_cx, r_cx, s_dx, r_dx, s_si, r_si, s_di, r_di
        dw s_bp, r_bp, s_sp, r_sp, s_ds, r_ds, s_es, r_es, s_ss, r_ss, s_cs, r_cs, 0

%if $ - $$ > 510
%error "partition probe does not fit into one sector"
%endif
        times 510 - ($ - $$) db 0
        dw 0xAA55

; Scratch space behind the sector (0000:7E00 onwards): free while the probe runs.
absolute 0x7E00
r_ax:     resw 1
r_bx:     resw 1
r_cx:     resw 1
r_dx:     resw 1
r_si:     resw 1
r_di:     resw 1
r_bp:     resw 1
r_sp:     resw 1
r_ds:     resw 1
r_es:     resw 1
r_ss:     resw 1
r_cs:     resw 1
r_cursor: resw 1
r_mode:   resb 1
r_mem:    resw 1
r_entry:  resb 16
