/* The intro's block, writable: the engine works on it in place. In its own
   output section so that link.ld can record where it lies in the file. */
        .section .intro_block, "aw"
        .balign 16
        .globl  intro_block
intro_block:
        .incbin INTRO_BLOCK_FILE
intro_block_end:
        .section .note.GNU-stack, "", @progbits
