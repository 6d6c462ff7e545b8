; A pre-boot sector for drive 00h that makes the machine's BIOS behave like
; the awkward ones boot code meets on real PCs, then starts sector 1 of
; drive 80h as the BIOS would (0000:7C00, DL = 80h). It takes 1 KB off the
; base memory size, as a resident program would, and keeps its INT 10h, 13h
; and 16h hooks there.
;
; Options, stamped by the tests at fixed offsets:
;   +2  1: INT 10h, 13h and 16h come back with BP, SI, DI and ES changed
;       (registers they return nothing in) and, for INT 13h and 16h and for
;       INT 10h called from outside segment 0, the direction flag set
;   +3  1: report every INT 13h call on the debug console:
;       "Q13 ax=AAAA cx=CCCC dx=DDDD cf=F"
;   +4  video mode to set with INT 10h function 00h first (0: leave it)
;   +5  1: INT 13h function 41h fails with AH = 01h, as on a BIOS without
;       the extensions

        bits 16
%include "macros.inc"
        org 0                           ; runs from its copy in the taken KB

        jmp short entry
opt_trash: db 0
opt_log:   db 0
opt_mode:  db 0
opt_noext: db 0
%if opt_trash - $$ != 2 || opt_mode - $$ != 4 || opt_noext - $$ != 5
%error "options moved"
%endif

entry:
        cli
        xor ax, ax
        mov ss, ax
        mov sp, 0x7C00
        mov ds, ax
        sti
        cld
        dec word [0x0413]               ; the KB the hooks live in
        mov ax, [0x0413]
        mov cl, 6
        shl ax, cl
        mov es, ax
        mov si, 0x7C00
        xor di, di
        mov cx, 256
        rep movsw
        push es
        mov ax, relocated
        push ax
        retf

relocated:
        mov al, [cs:opt_mode]
        test al, al
        jz .mode_done
        xor ah, ah
        int 0x10
.mode_done:
        xor ax, ax
        mov es, ax
        load_drive80_sector1 s_fail     ; before hooking

%macro hook 2                           ; vector, handler
        mov ax, [%1 * 4]
        mov [cs:old_%2], ax
        mov ax, [%1 * 4 + 2]
        mov [cs:old_%2 + 2], ax
        mov word [%1 * 4], %2
        mov [%1 * 4 + 2], cs
%endmacro

        cli
        hook 0x10, hook10
        hook 0x13, hook13
        hook 0x16, hook16
        sti
        mov dx, 0x0080
        jmp 0:0x7C00

hook10: sti
        pushf
        call far [cs:old_hook10]
        pushf
        cmp byte [cs:opt_trash], 1
        jne plain
        push bp                         ; stack: BP, flags, IP, CS of the caller
        mov bp, sp
        cmp word [ss:bp + 6], 0
        pop bp
        je .segment0
        popf
        std
        jmp trash
.segment0:
        popf
        jmp trash

hook13: sti
        cmp byte [cs:opt_log], 1
        jne .call
        push si
        push ax
        cld
        mov si, s_ax
        call put_str                    ; clobbers AL
        pop ax
        push ax
        call put_hex16
        mov si, s_cx
        call put_str
        xchg ax, cx
        call put_hex16
        xchg ax, cx
        mov si, s_dx
        call put_str
        xchg ax, dx
        call put_hex16
        xchg ax, dx
        pop ax
        pop si
.call:  cmp byte [cs:opt_noext], 1
        jne .bios
        cmp ah, 0x41                    ; the check the boot code asks first
        jne .bios
        mov ah, 0x01                    ; invalid function
        stc
        jmp short .done
.bios:  pushf
        call far [cs:old_hook13]
.done:  pushf
        cmp byte [cs:opt_log], 1
        jne .logged
        popf
        pushf
        push ax
        push si
        mov al, '0'
        adc al, 0                       ; the BIOS's carry flag
        mov ah, al
        mov si, s_cf
        call put_str
        mov al, ah
        call put_char
        mov al, 10
        call put_char
        pop si
        pop ax
.logged:
        jmp short df_trash

hook16: sti
        pushf
        call far [cs:old_hook16]
        pushf
df_trash:                               ; flags of the BIOS call on the stack
        cmp byte [cs:opt_trash], 1
        jne plain
        popf
        std
trash:  mov bp, 0xBEEF
        mov si, 0x5151
        mov di, 0xD1D1
        push ax
        mov ax, 0xF000
        mov es, ax
        pop ax
        retf 2
plain:  popf
        retf 2

%include "report.inc"

s_ax:   db "Q13 ax=", 0
s_cx:   db " cx=", 0
s_dx:   db " dx=", 0
s_cf:   db " cf=", 0
s_fail: db "QMHOOK cannot read drive 80h", 10, 0

old_hook10: dd 0
old_hook13: dd 0
old_hook16: dd 0

%if $ - $$ > 510
%error "pre-boot sector does not fit into one sector"
%endif
        times 510 - ($ - $$) db 0
        dw 0xAA55
