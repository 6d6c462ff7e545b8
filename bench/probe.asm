; A stand-in for an operating system's boot sector: it announces itself with
; one byte on the debug console (port E9h) and ends QEMU through the
; isa-debug-exit device (port F4h), so the time of that byte is the moment
; the boot path handed over.
bits 16
org 7C00h

start:
        mov     al, 'P'
        out     0E9h, al
        xor     al, al
        out     0F4h, al
.halt:
        hlt
        jmp     .halt

%if ($ - $$) > 446
%error probe code overlaps the partition table
%endif
        times   510 - ($ - $$) db 0
        dw      0AA55h
