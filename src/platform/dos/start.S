/* Start-up of INTRO.EXE: from DOS's entry to main() in flat real mode.
 *
 * DOS loads the program (link.ld: header, code, data) at a paragraph L and
 * jumps to _start with CS = L, DS = ES = the PSP. Everything runs in one flat
 * segment based at L * 16: CS = DS = ES = SS = L, and every C++ pointer is an
 * offset from that base. Code and stack lie below 64 KB (CS:IP and SS:SP are
 * 16-bit); the data block and the back buffer lie beyond, reached with 32-bit
 * offsets through segment limits of 4 GB ("unreal mode": set in protected
 * mode, kept by the CPU's descriptor caches after the return to real mode).
 *
 * In the file, the data follows the code directly; link.ld gives it an
 * address past the stack, so _start first moves it up, then clears .bss.
 * A module appended to the file (its size in the module record) comes after
 * the data and goes past .bss: it moves first, out of the data's way.
 * Until then it runs on a small stack above everything (the header's SS:SP).
 *
 * It refuses to run on a CPU older than the 386 and in virtual 8086 mode
 * (under EMM386 and the like), where the switch to protected mode traps.
 */
#include "platform/dos/registers.h"

        .code16
        .section .text.start, "ax"
        .globl  _start
_start:
        movw    %ds, %ax
        movw    %cs, %bx
        movw    %bx, %ds
        movw    %ax, dos_psp_segment

        /* 386 or later? The 8086 keeps FLAGS bits 12-15 set, the 286 in real
           mode keeps them clear. */
        pushfw
        popw    %ax
        movw    %ax, %cx
        andw    $0x0FFF, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      1f
        movw    %cx, %ax
        orw     $0x7000, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        pushw   %cx
        popfw
        testw   $0x7000, %ax
        jnz     2f
1:      movw    $message_cpu, %dx
        jmp     refuse
2:      smsw    %ax
        testb   $1, %al
        jz      3f
        movw    $message_v86, %dx
refuse: movb    $0x09, %ah
        int     $0x21
        movw    $0x4C01, %ax
        int     $0x21

3:      movzwl  %bx, %eax
        shll    $4, %eax
        movl    %eax, dos_flat_base
        addl    $gdt, %eax
        movl    %eax, gdtr + 2
        callw   enter_unreal

        /* Move the module, then the data, from where DOS put them up to
           their addresses: the areas overlap and each destination is
           higher, so copy backwards. */
        movw    %bx, %es
        std
        movl    $__module_record_load, %esi
        movl    8(%esi), %ecx
        addl    $15, %ecx
        andl    $0xFFFFFFF0, %ecx
        jz      6f
        movl    $__module_load - 1, %esi
        addl    %ecx, %esi
        movl    $__module_start - 1, %edi
        addl    %ecx, %edi
        addr32 rep movsb
6:
        movl    $__data_load_last, %esi
        movl    $__data_last, %edi
        movl    $__data_bytes, %ecx
        addr32 rep movsb
        cld
        movl    $__bss_start, %edi
        movl    $__bss_bytes, %ecx
        xorl    %eax, %eax
        addr32 rep stosb

        /* The program's stack, in the flat segment; the upper half of ESP
           stays zero. */
        cli
        movw    %bx, %ss
        movl    $__stack_top, %esp
        sti
        xorl    %ebp, %ebp
        calll   main
        movb    $0x4C, %ah
        int     $0x21

/* (Re-)enters unreal mode: DS, ES, FS, GS and SS keep their real-mode values
   and get a limit of 4 GB. A 16-bit near call; keeps every register and the
   flags. */
enter_unreal:
        pushfw
        pushl   %eax
        pushl   %ecx
        pushl   %edx
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %ss, %dx
        cli
        lgdtl   %cs:gdtr
        movl    %cr0, %eax
        orb     $1, %al
        movl    %eax, %cr0
        jmp     4f
4:      movw    $8, %cx
        movw    %cx, %ds
        movw    %cx, %es
        movw    %cx, %fs
        movw    %cx, %gs
        movw    %cx, %ss
        andb    $0xFE, %al
        movl    %eax, %cr0
        jmp     5f
5:      movw    %dx, %ss
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popl    %edx
        popl    %ecx
        popl    %eax
        popfw
        retw

/* void bios_int_NN(Registers* r): loads EAX to EDI, DS and ES from *r, runs
   INT NNh, stores them and FLAGS back. Called from C++ (32-bit cdecl). A BIOS
   or DOS call may pass through protected mode and reset the segment limits
   (an INT 15h block move, a memory manager), so unreal mode is entered again
   afterwards. */
.macro SERVICE name, vector
        .globl  \name
\name:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   %ds
        pushw   %es
        movl    24(%esp), %ebp
        movl    REG_EBX(%ebp), %ebx
        movl    REG_ECX(%ebp), %ecx
        movl    REG_EDX(%ebp), %edx
        movl    REG_ESI(%ebp), %esi
        movl    REG_EDI(%ebp), %edi
        movw    REG_ES(%ebp), %es
        movl    REG_EAX(%ebp), %eax
        movw    REG_DS(%ebp), %ds      /* EBP-based addresses use SS */
        int     $\vector
        pushfw
        movl    26(%esp), %ebp
        popw    REG_FLAGS(%ebp)
        movl    %eax, REG_EAX(%ebp)
        movl    %ebx, REG_EBX(%ebp)
        movl    %ecx, REG_ECX(%ebp)
        movl    %edx, REG_EDX(%ebp)
        movl    %esi, REG_ESI(%ebp)
        movl    %edi, REG_EDI(%ebp)
        movw    %ds, REG_DS(%ebp)
        movw    %es, REG_ES(%ebp)
        popw    %es
        popw    %ds
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        cld
        callw   enter_unreal
        retl
.endm
        SERVICE bios_int_10, 0x10
        SERVICE bios_int_16, 0x16
        SERVICE bios_int_21, 0x21

/* One data descriptor: base 0, limit 4 GB (G = 1), 16-bit (B = 0). */
        .balign 8
gdt:    .quad   0
        .word   0xFFFF, 0x0000
        .byte   0x00, 0x92, 0x8F, 0x00
gdtr:   .word   15
        .long   0                       /* the linear address of gdt, set by _start */

        .balign 4
        .globl  dos_flat_base, dos_psp_segment
dos_flat_base:   .long 0
dos_psp_segment: .word 0
message_cpu: .ascii "This program needs a 386 or later.\r\n$"
message_v86: .ascii "This program cannot run in virtual 8086 mode (EMM386 or a similar memory manager is loaded).\r\n$"

        .section .note.GNU-stack, "", @progbits
