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
;   +5  a BIOS without the extensions: 42h, 43h and 48h fail with AH = 01h,
;       and function 41h answers
;         1: AH = 01h and carry, BX and CX as given (the plain answer)
;         2: the same, but with BX = AA55h and CX = 0001h, as a BIOS that
;            fills in the answer before it finds the drive has none
;         3: the same, with BX and CX changed to FFFFh
;         4: carry clear, BX and CX changed to FFFFh: a BIOS that knows no
;            41h and leaves what it had in them
;   +6  1: INT 13h comes back with the upper halves of EAX, EBX, ECX, EDX,
;       ESI, EDI and EBP changed (16-bit BIOS code keeps only the lower ones)
;
; The hook takes two sectors: the first reads the second from the floppy.

        bits 16
%include "macros.inc"
        org 0                           ; runs from its copy in the taken KB

        jmp short entry
opt_trash: db 0
opt_log:   db 0
opt_mode:  db 0
opt_noext: db 0
opt_wide:  db 0
%if opt_trash - $$ != 2 || opt_mode - $$ != 4 || opt_noext - $$ != 5 || opt_wide - $$ != 6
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
        mov ax, 0x0201                  ; the hook's second sector behind the first
        mov bx, 0x7E00
        mov cx, 0x0002
        xor dx, dx
        int 0x13
        dec word [0x0413]               ; the KB the hooks live in
        mov ax, [0x0413]
        mov cl, 6
        shl ax, cl
        mov es, ax
        mov si, 0x7C00
        xor di, di
        mov cx, 512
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
.call:  cmp byte [cs:opt_noext], 0
        je .bios
        cmp ah, 0x41                    ; the check the boot code asks first
        je .no41
        cmp ah, 0x42                    ; and the functions it would have
        je .none
        cmp ah, 0x43
        je .none
        cmp ah, 0x48
        jne .bios
.none:  mov ah, 0x01                    ; invalid function
        stc
        jmp short .done
.no41:  cmp byte [cs:opt_noext], 2
        jb .none
        mov bx, 0xAA55
        mov cx, 0x0001
        je .none
        mov bx, 0xFFFF
        mov cx, bx
        cmp byte [cs:opt_noext], 4
        jb .none
        mov ah, 0x01
        clc
        jmp short .done
.bios:  pushf
        call far [cs:old_hook13]
.done:  call wide
        pushf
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

; The rest runs from the second sector, read by the first.
%if $ - $$ > 510
%error "the first sector of the hook is full"
%endif
        times 510 - ($ - $$) db 0
        dw 0xAA55

; wide: with opt_wide, the upper halves of the 32-bit registers changed;
; keeps the flags and the lower halves.
wide:   pushf
        cmp byte [cs:opt_wide], 1
        jne .out
%macro upper 2                          ; the register, its lower half
        ror %1, 16
        mov %2, 0xDEAD
        ror %1, 16
%endmacro
        upper eax, ax
        upper ebx, bx
        upper ecx, cx
        upper edx, dx
        upper esi, si
        upper edi, di
        upper ebp, bp
.out:   popf
        ret

%include "report.inc"

s_ax:   db "Q13 ax=", 0
s_cx:   db " cx=", 0
s_dx:   db " dx=", 0
s_cf:   db " cf=", 0
s_fail: db "QMHOOK cannot read drive 80h", 10, 0

old_hook10: dd 0
old_hook13: dd 0
old_hook16: dd 0

%if $ - $$ > 1024
%error "the hook does not fit into two sectors"
%endif
        times 1024 - ($ - $$) db 0
