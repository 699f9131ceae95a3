/* The register block that start.S's service calls load and store: offsets
   shared by the assembler and by bios.hpp, which checks them at compile time. */
#ifndef INTRO_DOS_REGISTERS_H
#define INTRO_DOS_REGISTERS_H

#define REG_EAX 0
#define REG_EBX 4
#define REG_ECX 8
#define REG_EDX 12
#define REG_ESI 16
#define REG_EDI 20
#define REG_DS 24
#define REG_ES 26
#define REG_FLAGS 28
#define REG_BYTES 32

#endif
