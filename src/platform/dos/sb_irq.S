/* The Sound Blaster's interrupt handler (sound_blaster.hpp), and the few
 * words it reads and writes, which lie in the code segment below 64 KB: the
 * handler reaches them through CS, whatever the interrupted code had in DS.
 *
 * It acknowledges the card, restarts a DSP 1.x for the next half (which
 * cannot play a ring by itself), counts the half, silences the half the card
 * goes on to if the program has not written it yet (rather than let the card
 * play what it played two halves ago), ends the interrupt at the PIC(s) and
 * returns. The refilling is done by the program's own loop.
 */
        .code16
        .section .sb_irq, "awx", @progbits
        .globl  sb_irq_handler, sb_halves_played, sb_halves_ready, sb_half_segment, sb_half_offset
        .globl  sb_half_dwords, sb_silence, sb_ack_port, sb_write_port, sb_restart_length, sb_irq_slave
        .balign 4
sb_halves_played:  .long 0
sb_halves_ready:   .long 0      /* halves the program has written: the card may play half n if n < this */
sb_silence:        .long 0      /* four silent samples: 0 (signed 16-bit) or 80808080h (unsigned 8-bit) */
sb_half_segment:   .word 0, 0   /* each half as a real-mode address, its offset under 16 */
sb_half_offset:    .word 0, 0
sb_half_dwords:    .word 0      /* a half's bytes / 4 */
sb_ack_port:       .word 0      /* base+0Eh (8-bit) or base+0Fh (16-bit) */
sb_write_port:     .word 0      /* base+0Ch */
sb_restart_length: .word 0      /* DSP 1.x: bytes - 1 of the next half; 0: auto-initialised */
sb_irq_slave:      .byte 0      /* 1: IRQ 8 to 15, end the interrupt at both PICs */

sb_irq_handler:
        pushl   %eax
        pushw   %cx
        pushw   %dx
        movw    %cs:sb_ack_port, %dx
        inb     %dx, %al
        movw    %cs:sb_restart_length, %cx
        jcxz    3f
        movw    %cs:sb_write_port, %dx
        movb    $0x14, %al              /* 8-bit single-cycle output */
        call    write_dsp
        movb    %cl, %al
        call    write_dsp
        movb    %ch, %al
        call    write_dsp
3:      incl    %cs:sb_halves_played
        movl    %cs:sb_halves_played, %eax  /* the half the card plays now */
        cmpl    %cs:sb_halves_ready, %eax
        jb      5f
        pushw   %es
        pushw   %di
        pushw   %bx
        movw    %ax, %bx
        andw    $1, %bx
        addw    %bx, %bx
        movw    %cs:sb_half_segment(%bx), %es
        movw    %cs:sb_half_offset(%bx), %di
        movl    %cs:sb_silence, %eax
        movw    %cs:sb_half_dwords, %cx
        cld                             /* the flags come back with iret */
        rep stosl
        popw    %bx
        popw    %di
        popw    %es
5:      movb    $0x20, %al
        cmpb    $0, %cs:sb_irq_slave
        je      4f
        outb    %al, $0xA0
4:      outb    %al, $0x20
        popw    %dx
        popw    %cx
        popl    %eax
        iretw

/* Writes AL to the DSP at port DX once it is ready (bit 7 clear), giving up
   after 65,536 looks. Keeps every register but the flags. */
write_dsp:
        pushw   %ax
        pushw   %cx
        movb    %al, %ah
        xorw    %cx, %cx
1:      inb     %dx, %al
        testb   $0x80, %al
        loopnz  1b
        movb    %ah, %al
        outb    %al, %dx
        popw    %cx
        popw    %ax
        ret

        .section .note.GNU-stack, "", @progbits
