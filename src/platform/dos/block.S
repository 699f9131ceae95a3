/* The intro's block, writable: the engine works on it in place. In its own
   output section so that link.ld can record where it lies in the file.
   Then the module record: "INTROMOD", the size of the module that introkit
   export --exe appends to the file (none here) and how to play it
   (exe_layout.hpp). */
        .section .intro_block, "aw"
        .balign 16
        .globl  intro_block
intro_block:
        .incbin INTRO_BLOCK_FILE
intro_block_end:

        .section .intro_module_record, "aw"
        .balign 16
        .globl  intro_module_record
intro_module_record:
        .ascii  "INTROMOD"
        .long   0               /* the module's bytes */
        .byte   100             /* volume, 0 to 100 */
        .byte   1               /* loop: 1 */
        .byte   0xFF            /* the order the song starts from; 0xFF: its own start */
        .byte   0
        .section .note.GNU-stack, "", @progbits
