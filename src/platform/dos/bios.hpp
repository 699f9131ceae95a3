// The PC's services as the DOS build calls them: BIOS and DOS interrupts,
// I/O ports, real-mode addresses. Compiled only with g++ -m16 (toolchain.cmake).
//
// C++ pointers are offsets in the program's flat segment (start.S);
// a service that takes a segment:offset pair gets the pair for a pointer from
// real_address(). Upper memory and the BIOS data area lie below that segment's
// base and are read with far_read32().
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos/registers.h"

namespace intro::platform::dos {

struct Registers {
  std::uint32_t eax = 0;
  std::uint32_t ebx = 0;
  std::uint32_t ecx = 0;
  std::uint32_t edx = 0;
  std::uint32_t esi = 0;
  std::uint32_t edi = 0;
  std::uint16_t ds = 0;
  std::uint16_t es = 0;
  std::uint16_t flags = 0;
  std::uint16_t unused = 0;
};
static_assert(offsetof(Registers, eax) == REG_EAX && offsetof(Registers, ebx) == REG_EBX);
static_assert(offsetof(Registers, ecx) == REG_ECX && offsetof(Registers, edx) == REG_EDX);
static_assert(offsetof(Registers, esi) == REG_ESI && offsetof(Registers, edi) == REG_EDI);
static_assert(offsetof(Registers, ds) == REG_DS && offsetof(Registers, es) == REG_ES);
static_assert(offsetof(Registers, flags) == REG_FLAGS && sizeof(Registers) == REG_BYTES);

inline constexpr std::uint16_t kZeroFlag = 0x0040;
inline constexpr std::uint16_t kCarryFlag = 0x0001;

extern "C" {
void bios_int_10(Registers* r);  // video
void bios_int_16(Registers* r);  // keyboard
void bios_int_21(Registers* r);  // DOS
extern std::uint32_t dos_flat_base;     // linear address of offset 0
extern std::uint16_t dos_psp_segment;   // the program segment prefix
}

struct RealAddress {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;  // 0 to 15: a buffer of up to 65,520 bytes fits behind it
};

inline RealAddress real_address(const volatile void* p) {
  const std::uint32_t linear = dos_flat_base + static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
  return {static_cast<std::uint16_t>(linear >> 4), static_cast<std::uint16_t>(linear & 15)};
}

// A pointer to linear address `linear`, which must lie above the flat base.
template <typename T>
T* linear_pointer(std::uint32_t linear) {
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(linear - dos_flat_base));
}

inline std::uint8_t in_port(std::uint16_t port) {
  std::uint8_t v;
  asm volatile("inb %w1, %0" : "=a"(v) : "Nd"(port));
  return v;
}

inline void out_port(std::uint16_t port, std::uint8_t v) { asm volatile("outb %0, %w1" : : "a"(v), "Nd"(port)); }

// A 32-bit read from segment:offset through FS (which the compiler never uses).
inline std::uint32_t far_read32(std::uint16_t segment, std::uint16_t offset) {
  std::uint32_t v;
  asm volatile("movw %w1, %%fs\n\taddr32 movl %%fs:(%2), %0"
               : "=r"(v)
               : "r"(segment), "r"(static_cast<std::uint32_t>(offset))
               : "memory");
  return v;
}

inline std::uint8_t far_read8(std::uint16_t segment, std::uint16_t offset) {
  std::uint8_t v;
  asm volatile("movw %w1, %%fs\n\taddr32 movb %%fs:(%2), %0"
               : "=q"(v)
               : "r"(segment), "r"(static_cast<std::uint32_t>(offset))
               : "memory");
  return v;
}

// The BIOS's timer tick count (0040:006C), 1,193,182 / 65,536 ticks a second.
inline std::uint32_t bios_ticks() { return far_read32(0x40, 0x6C); }

// DOS services, each INT 21h with the function in AH.
void dos_print_dollar(const void* text);  // 09h
std::int32_t dos_create(const char* name);  // 3Ch: a handle, or -1
bool dos_write(std::uint16_t handle, const void* bytes, std::uint16_t count);  // 40h: all written?
void dos_close(std::uint16_t handle);  // 3Eh
[[noreturn]] void dos_exit(std::uint8_t code);  // 4Ch

// The value of environment variable `name` (upper case, as DOS keeps it)
// from the program's environment block, cut at `room` - 1 characters and
// ended by a 0; its length, or -1 when it is not set.
std::int32_t dos_environment(const char* name, char* out, std::uint32_t room);

// Writes `count` bytes in pieces DOS can take; false on the first failed one.
bool dos_write_all(std::uint16_t handle, const void* bytes, std::uint32_t count);

}  // namespace intro::platform::dos
