/* link.ld: g++ -m16 objects -> an ELF whose load image (objcopy -O binary) is
   a complete DOS MZ .EXE: a 64-byte header, the code, the data. introkit
   export --exe may append a module to the file (the music), past the data.

   Addresses are offsets in the program's one flat segment (start.S), whose
   base is the paragraph where DOS loads the code. The header's layout is the
   table of exe_layout.hpp; introkit reads the block record in it to put
   another block into a copy of the file. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

HEADER_BYTES = 64;
STACK_BYTES = 0x3000;
START_STACK_BYTES = 1024;
BLOCK_BYTES = 105885;
/* All the program may take of conventional memory, the PSP's 256 bytes
   included: 560 KB, what DOS leaves free on a PC with 640 KB and a few
   drivers. The module's room is what the program leaves of it. */
MEMORY_LIMIT = 560 * 1024 - 256;

SECTIONS
{
  .header 0x800000 : AT(0)
  {
    SHORT(0x5A4D)                              /* "MZ" */
    SHORT(__file_bytes % 512)                  /* bytes in the last page */
    SHORT((__file_bytes + 511) / 512)          /* 512-byte pages */
    SHORT(0)                                   /* relocations */
    SHORT(HEADER_BYTES / 16)                   /* header paragraphs */
    SHORT(__extra_paragraphs)                  /* least memory past the image */
    SHORT(0xFFFF)                              /* most memory past the image */
    SHORT(__start_stack_segment)               /* SS, relative to the load paragraph */
    SHORT(START_STACK_BYTES)                   /* SP */
    SHORT(0)                                   /* checksum, unused */
    SHORT(_start)                              /* IP */
    SHORT(0)                                   /* CS, relative */
    SHORT(HEADER_BYTES)                        /* relocation table: none, past the header */
    SHORT(0)                                   /* overlay */
    LONG(0)
    /* the block record */
    BYTE(0x49) BYTE(0x4E) BYTE(0x54) BYTE(0x52) BYTE(0x4F) BYTE(0x42) BYTE(0x4C) BYTE(0x4B)   /* "INTROBLK" */
    LONG(__block_file_offset)
    LONG(__block_end - __block_start)
    LONG(__file_bytes)
    LONG(__module_record_file_offset)
    LONG(__module_room)
    LONG(0)
  }
  ASSERT(SIZEOF(.header) == HEADER_BYTES, "the MZ header must be 64 bytes")

  /* Code from offset 0, below 64 KB: CS:IP is 16-bit. */
  .text 0 : AT(HEADER_BYTES)
  {
    KEEP(*(.text.start))
    *(.text.unlikely .text.unlikely.*)
    *(.text.startup .text.startup.*)
    *(.text .text.*)
    *(.sb_irq)  /* the interrupt handler and the words it reaches through CS */
  }

  /* The stack after the code, also below 64 KB; not in the file. */
  . = ALIGN(16);
  __stack_bottom = .;
  . = . + STACK_BYTES;
  __stack_top = .;
  ASSERT(__stack_top <= 0x10000, "code and stack must fit in the first 64 KB")

  /* All initialised data, in the file right after the code. */
  .data ALIGN(16) : AT(ALIGN(LOADADDR(.text) + SIZEOF(.text), 16))
  {
    __data_start = .;
    *(.rodata .rodata.*)
    *(.data.rel.ro .data.rel.ro.*)
    *(.data .data.*)
    . = ALIGN(16);
    __block_start = .;
    KEEP(*(.intro_block))
    __block_end = .;
    . = ALIGN(16);
    /* The module record: "INTROMOD", the bytes of the module appended to
       the file (0: none), patched by introkit. */
    __module_record = .;
    KEEP(*(.intro_module_record))
    . = ALIGN(16);
    __data_end = .;
  }
  ASSERT(__data_end - __module_record == 16, "the module record must be 16 bytes")
  /* A static constructor would need code to run it; the program has none. */
  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
  ASSERT(SIZEOF(.init_array) == 0, "no static constructors: make such objects locals of main")
  ASSERT(__block_end - __block_start == BLOCK_BYTES, "the block must be 105,885 bytes")

  __data_bytes = __data_end - __data_start;
  __data_load = LOADADDR(.data) - HEADER_BYTES;          /* its offset where DOS puts it */
  __data_load_last = __data_load + __data_bytes - 1;
  __data_last = __data_end - 1;
  __block_file_offset = LOADADDR(.data) + (__block_start - __data_start);
  __module_record_file_offset = LOADADDR(.data) + (__module_record - __data_start);
  __module_record_load = __data_load + (__module_record - __data_start);
  __file_bytes = LOADADDR(.data) + SIZEOF(.data);
  __module_load = __file_bytes - HEADER_BYTES;           /* where DOS puts an appended module */
  ASSERT(__data_start >= __data_load, "the data must move upwards")

  .bss (NOLOAD) : ALIGN(16)
  {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  __bss_bytes = __bss_end - __bss_start;

  /* An appended module's place, past .bss: start-up moves it there first. */
  __module_start = ALIGN(__bss_end, 16);
  ASSERT(__module_start >= __module_load, "the module must move upwards")

  /* The stack _start runs on before the data has moved, above everything:
     past the module, so introkit moves it up by the module's size (the
     header's SS). */
  .start_stack __module_start (NOLOAD) : { . = . + START_STACK_BYTES; }
  __start_stack_segment = ADDR(.start_stack) / 16;
  __memory_end = .;
  __extra_paragraphs = (__memory_end + 15) / 16 - (__file_bytes - HEADER_BYTES + 15) / 16;
  __module_room = MEMORY_LIMIT - __memory_end;
  ASSERT(__memory_end < MEMORY_LIMIT, "the program must fit in its share of conventional memory")

  /DISCARD/ : { *(.eh_frame*) *(.note*) *(.comment) *(.fini_array*) *(.dtors*) }
}
