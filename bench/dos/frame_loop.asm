; A mode 13h frame loop with the built-in intro's per-frame work, for the
; window benchmark to run under DOSBox until the intro's own DOS program is
; there: a picture in the 192 rotating colours everywhere, one 16-row strip
; shifted 2 pixels a frame and drawn over it with colour 0 transparent,
; bouncing between rows 40 and 160; at the start of each retrace the 26-row
; band around it goes to the screen, then 192 colours go to the DAC. Any key
; ends it (text mode, exit code 0).
;
; nasm -f bin -o FRAMES.COM frame_loop.asm
        cpu     386
        org     100h

STRIP_PITCH     equ 328
FIRST_CYCLED    equ 32
CYCLED          equ 192

start:
        mov     ax, 13h
        int     10h
        mov     ax, cs
        add     ax, 1000h
        mov     [picture], ax
        add     ax, 1000h
        mov     [back], ax
        add     ax, 1000h
        mov     [strip], ax

        ; The palette: a ramp of reds, greens and blues over all 256 colours.
        xor     bx, bx
        mov     di, palette
.colour:
        mov     al, bl
        and     al, 63
        mov     [di], al
        mov     al, bl
        shr     al, 2
        mov     [di+1], al
        mov     al, 63
        sub     al, [di]
        mov     [di+2], al
        add     di, 3
        inc     bx
        cmp     bx, 256
        jb      .colour
        mov     ax, 1012h
        xor     bx, bx
        mov     cx, 256
        push    cs
        pop     es
        mov     dx, palette
        int     10h

        ; The picture: pixel (x, y) shows cycled colour (x + y) mod 192.
        mov     es, [picture]
        xor     di, di
        xor     dx, dx                  ; y mod 192
        mov     bp, 200
.row:
        mov     bl, dl
        mov     cx, 320
.pixel:
        mov     al, bl
        add     al, FIRST_CYCLED
        stosb
        inc     bl
        cmp     bl, CYCLED
        jb      .next
        xor     bl, bl
.next:
        loop    .pixel
        inc     dl
        cmp     dl, CYCLED
        jb      .row_done
        xor     dl, dl
.row_done:
        dec     bp
        jnz     .row
        ; Back buffer and screen start as the picture.
        push    ds
        mov     ds, [cs:picture]
        mov     es, [cs:back]
        xor     si, si
        xor     di, di
        mov     cx, 32000
        rep     movsw
        mov     ax, 0A000h
        mov     es, ax
        xor     si, si
        xor     di, di
        mov     cx, 32000
        rep     movsw
        pop     ds

        ; The strip: blocks of colour 0 and of row colours 10 to 25.
        mov     es, [strip]
        xor     di, di
        xor     dx, dx
.strip_row:
        xor     bx, bx
.strip_col:
        mov     ax, bx
        xor     ax, dx
        test    al, 4
        mov     al, 0
        jz      .strip_put
        mov     al, dl
        add     al, 10
.strip_put:
        stosb
        inc     bx
        cmp     bx, STRIP_PITCH
        jb      .strip_col
        inc     dx
        cmp     dx, 16
        jb      .strip_row

frame:
        ; Shift the strip left by 2 and enter two new columns of a block
        ; pattern that moves with the frame count, as characters enter.
        inc     word [frames]
        mov     ax, [frames]
        shr     ax, 1
        mov     bp, ax                  ; the pattern's column
        push    ds
        mov     ds, [cs:strip]
        mov     es, [cs:strip]
        xor     di, di
        xor     dx, dx                  ; row
.shift:
        lea     si, [di+2]
        mov     cx, (STRIP_PITCH - 2) / 2
        rep     movsw
        mov     ax, bp
        xor     ax, dx
        test    al, 4
        mov     al, 0
        jz      .enter
        mov     al, dl
        add     al, 10
.enter:
        mov     ah, al
        stosw
        inc     dx
        cmp     dx, 16
        jb      .shift
        pop     ds

        ; Bounce.
        mov     ax, [top]
        mov     [old_top], ax
        add     ax, [step]
        cmp     ax, 40
        jb      .turn
        cmp     ax, 160
        jbe     .moved
.turn:
        neg     word [step]
        mov     ax, [old_top]
        add     ax, [step]
.moved:
        mov     [top], ax

        ; Repaint the picture where the strip was.
        push    ds
        mov     ax, [old_top]
        imul    si, ax, 320
        mov     di, si
        mov     es, [cs:back]
        mov     ds, [cs:picture]
        mov     cx, 16 * 320 / 2
        rep     movsw
        pop     ds

        ; Draw the strip at its new row, colour 0 transparent.
        push    ds
        mov     ax, [top]
        imul    di, ax, 320
        mov     es, [cs:back]
        mov     ds, [cs:strip]
        xor     si, si
        mov     bx, 16
.draw_row:
        mov     cx, 320
.draw:
        lodsb
        test    al, al
        jz      .clear
        mov     [es:di], al
.clear:
        inc     di
        loop    .draw
        add     si, STRIP_PITCH - 320
        dec     bx
        jnz     .draw_row
        pop     ds

        ; Wait for the start of a retrace.
        mov     dx, 3DAh
.in_retrace:
        in      al, dx
        test    al, 8
        jnz     .in_retrace
.not_yet:
        in      al, dx
        test    al, 8
        jz      .not_yet

        ; The 26-row band around both positions to the screen.
        mov     ax, [top]
        cmp     ax, [old_top]
        jbe     .band
        mov     ax, [old_top]
.band:
        sub     ax, 5
        imul    si, ax, 320
        mov     di, si
        push    ds
        mov     ds, [cs:back]
        mov     ax, 0A000h
        mov     es, ax
        mov     cx, 26 * 320 / 2
        rep     movsw
        pop     ds

        ; Rotate the cycled colours by one and write them to the DAC.
        push    cs
        pop     es
        mov     si, palette + FIRST_CYCLED * 3
        mov     eax, [si]
        mov     di, si
        add     si, 3
        mov     cx, (CYCLED - 1) * 3
        rep     movsb
        mov     [di], ax
        shr     eax, 16
        mov     [di+2], al
        mov     dx, 3DAh
.wait_in:
        in      al, dx
        test    al, 8
        jz      .wait_in
        mov     dx, 3C8h
        mov     al, FIRST_CYCLED
        out     dx, al
        inc     dx
        mov     si, palette + FIRST_CYCLED * 3
        mov     cx, CYCLED * 3
        rep     outsb

        mov     ah, 1
        int     16h
        jz      frame
        xor     ah, ah
        int     16h
        mov     ax, 3
        int     10h
        mov     ax, 4C00h
        int     21h

frames:         dw      0
top:            dw      40
old_top:        dw      40
step:           dw      2
picture:        dw      0
back:           dw      0
strip:          dw      0
palette:        times 768 db 0
