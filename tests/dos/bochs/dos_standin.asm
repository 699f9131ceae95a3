; dos_standin.asm: just enough of DOS to run one MZ program under Bochs.
;
; Loaded at 1000:0000 by boot.asm, with the program right behind it (at
; 1000:0600). Loads the program (no relocations), builds its PSP, and serves
; what INTRO.EXE asks of DOS: INT 21h functions 09h (print to "$"), 40h
; (write to a handle) and 4Ch (exit), everything printed to port E9h, which
; Bochs copies to its output. After KEY_TICKS timer ticks it puts Enter into
; the BIOS keyboard buffer. A #GP in real mode (a segment limit broken: the
; 64 KB limit that unreal mode lifts) arrives as INT 0Dh and is reported. It
; ends the simulation through Bochs's shutdown port.
        org 0
        bits 16
OWN_BYTES equ 1536
PROGRAM_SEGMENT equ 1000h + OWN_BYTES / 16
KEY_TICKS equ 40

start:  cli
        mov ax, cs
        mov ds, ax
        xor ax, ax
        mov es, ax
        mov word [es:21h * 4], int21
        mov [es:21h * 4 + 2], cs
        mov word [es:1Ch * 4], int1c
        mov [es:1Ch * 4 + 2], cs
        mov word [es:0Dh * 4], int0d
        mov [es:0Dh * 4 + 2], cs
        sti
        mov si, text_loading
        call print
        mov ax, PROGRAM_SEGMENT
        mov es, ax
        cmp word [es:0], 5A4Dh          ; "MZ"
        jne not_mz
        cmp word [es:6], 0              ; relocations
        jne not_mz
        mov ax, [es:8]                  ; header paragraphs
        add ax, PROGRAM_SEGMENT
        mov bx, [es:0Eh]
        add bx, ax
        mov [program_ss], bx
        mov bx, [es:10h]
        mov [program_sp], bx
        mov bx, [es:14h]
        mov [program_ip], bx
        mov bx, [es:16h]
        add bx, ax
        mov [program_cs], bx
        sub ax, 10h                     ; the PSP: 256 bytes below the program
        mov [psp], ax
        mov es, ax
        xor di, di
        mov cx, 128
        xor ax, ax
        rep stosw
        mov word [es:0], 20CDh          ; INT 20h
        mov word [es:2], 0A000h         ; first paragraph past the program's memory
        mov word [es:80h], 0D00h        ; an empty command tail
        cli
        mov ax, [psp]
        mov ds, ax
        mov es, ax
        mov ss, [cs:program_ss]
        mov sp, [cs:program_sp]
        sti
        push word [cs:program_cs]
        push word [cs:program_ip]
        retf
not_mz: mov si, text_not_mz
        call print
        jmp shutdown

int21:  cld
        cmp ah, 09h
        je .print_dollar
        cmp ah, 40h
        je .write
        cmp ah, 4Ch
        je .exit
        push cs
        pop ds
        push ax
        mov si, text_unknown
        call print
        pop ax
        mov al, ah
        call print_hex
        jmp shutdown
.print_dollar:
        push ax
        push si
        mov si, dx
.next:  lodsb
        cmp al, '$'
        je .done
        out 0E9h, al
        jmp .next
.done:  pop si
        pop ax
        iret
.write: push si
        push cx
        mov si, dx
        mov ax, cx
        jcxz .written
.byte:  lodsb
        out 0E9h, al
        loop .byte
.written:
        pop cx
        pop si
        push bp
        mov bp, sp
        and word [bp + 6], 0FFFEh       ; the caller's flags: carry clear, all written
        pop bp
        iret
.exit:  push cs
        pop ds
        push ax
        mov si, text_exit
        call print
        pop ax
        call print_hex
        mov si, text_line
        call print
        jmp shutdown

int1c:  push ds
        push ax
        push bx
        push cs
        pop ds
        inc word [ticks]
        cmp word [ticks], KEY_TICKS
        jne .out
        mov ax, 40h
        mov ds, ax
        mov bx, [1Ch]                   ; the buffer's tail
        mov word [bx], 1C0Dh            ; Enter
        add bx, 2
        cmp bx, 3Eh
        jb .tail
        mov bx, 1Eh
.tail:  mov [1Ch], bx
.out:   pop bx
        pop ax
        pop ds
        iret

int0d:  cld
        pop cx                          ; IP
        pop bx                          ; CS
        push cs
        pop ds
        mov si, text_gp
        call print
        mov al, bh
        call print_hex
        mov al, bl
        call print_hex
        mov al, ':'
        out 0E9h, al
        mov al, ch
        call print_hex
        mov al, cl
        call print_hex
        mov si, text_line
        call print
        jmp shutdown

print:  lodsb
        test al, al
        jz .end
        out 0E9h, al
        jmp print
.end:   ret
print_hex:
        push ax
        shr al, 4
        call .digit
        pop ax
.digit: push ax
        and al, 0Fh
        add al, '0'
        cmp al, '9'
        jbe .out
        add al, 7
.out:   out 0E9h, al
        pop ax
        ret

shutdown:
        push cs
        pop ds
        mov si, text_shutdown
        mov dx, 8900h
.char:  lodsb
        test al, al
        jz .halt
        out dx, al
        jmp .char
.halt:  cli
        hlt
        jmp .halt

text_loading:  db "standin: loading the program", 13, 10, 0
text_not_mz:   db "standin: not an MZ program without relocations", 13, 10, 0
text_unknown:  db 13, 10, "standin: unknown INT 21h function ", 0
text_exit:     db 13, 10, "standin: exit code ", 0
text_gp:       db 13, 10, "standin: general protection fault at ", 0
text_line:     db 13, 10, 0
text_shutdown: db "Shutdown", 0
ticks:      dw 0
psp:        dw 0
program_cs: dw 0
program_ip: dw 0
program_ss: dw 0
program_sp: dw 0
        times OWN_BYTES - ($ - $$) db 0
