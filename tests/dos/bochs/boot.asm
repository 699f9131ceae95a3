; boot.asm: a floppy boot sector that loads the next SECTORS sectors of a
; 1.44 MB disk to 1000:0000 and jumps there, for the Bochs test of INTRO.EXE.
        org 7C00h
        bits 16
SECTORS equ 400
        jmp 0:start
start:  cli
        xor ax, ax
        mov ds, ax
        mov ss, ax
        mov sp, 7C00h
        sti
        mov [drive], dl
        mov ax, 1000h
        mov es, ax
        mov word [lba], 1
        mov cx, SECTORS
.sector:
        push cx
        mov ax, [lba]                   ; LBA to cylinder, head, sector: 18 sectors, 2 heads
        xor dx, dx
        mov cx, 18
        div cx
        mov cl, dl
        inc cl
        mov dh, al
        and dh, 1
        shr ax, 1
        mov ch, al
        mov dl, [drive]
        xor bx, bx
        mov ax, 0201h
        int 13h
        jc $
        mov ax, es
        add ax, 20h
        mov es, ax
        inc word [lba]
        pop cx
        loop .sector
        jmp 1000h:0000h
drive:  db 0
lba:    dw 0
        times 510 - ($ - $$) db 0
        dw 0AA55h
