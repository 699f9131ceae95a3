// The DOS services of bios.hpp.
#include "platform/dos/bios.hpp"

namespace intro::platform::dos {

// Function 09h prints up to a '$', so the text must hold one. DS:DX takes a real-mode address.
void dos_print_dollar(const void* text) {
  const RealAddress at = real_address(text);
  Registers r;
  r.eax = 0x0900;
  r.ds = at.segment;
  r.edx = at.offset;
  bios_int_21(&r);
}

std::int32_t dos_create(const char* name) {
  const RealAddress at = real_address(name);
  Registers r;
  r.eax = 0x3C00;
  r.ecx = 0;
  r.ds = at.segment;
  r.edx = at.offset;
  bios_int_21(&r);
  // Carry marks failure. The handle is 16 bits wide, so in 32 bits -1 cannot be mistaken for one.
  return (r.flags & kCarryFlag) != 0 ? -1 : static_cast<std::int32_t>(r.eax & 0xFFFF);
}

bool dos_write(std::uint16_t handle, const void* bytes, std::uint16_t count) {
  const RealAddress at = real_address(bytes);
  Registers r;
  r.eax = 0x4000;
  r.ebx = handle;
  r.ecx = count;
  r.ds = at.segment;
  r.edx = at.offset;
  bios_int_21(&r);
  // On a full disk DOS can write fewer bytes without setting carry, so the count in AX is compared
  // as well.
  return (r.flags & kCarryFlag) == 0 && (r.eax & 0xFFFF) == count;
}

bool dos_write_all(std::uint16_t handle, const void* bytes, std::uint32_t count) {
  // Function 40h takes a 16-bit count, so 0x12000 bytes go out as 0x8000, 0x8000 and 0x2000. A
  // count of 0 makes no call, which matters because DOS truncates the file on a zero-length write.
  constexpr std::uint32_t kPiece = 0x8000;
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  for (std::uint32_t at = 0; at < count; at += kPiece) {
    const std::uint32_t n = count - at < kPiece ? count - at : kPiece;
    if (!dos_write(handle, p + at, static_cast<std::uint16_t>(n))) return false;
  }
  return true;
}

std::int32_t dos_environment(const char* name, char* out, std::uint32_t room) {
  // PSP:2Ch holds the environment's segment: "NAME=value" strings, each
  // ended by a 0, the last followed by another 0; at most 32 KB.
  const std::uint16_t segment = static_cast<std::uint16_t>(far_read32(dos_psp_segment, 0x2C));
  if (segment == 0) return -1;  // a loader that gave no environment
  std::uint16_t at = 0;
  while (at < 0x8000 && far_read8(segment, at) != 0) {
    std::uint16_t i = 0;
    while (name[i] != 0 && far_read8(segment, static_cast<std::uint16_t>(at + i)) == static_cast<std::uint8_t>(name[i])) ++i;
    // The '=' must follow at once, so PATH does not match "PATHEXT=...". The comparison is
    // case-sensitive.
    const bool found = name[i] == 0 && far_read8(segment, static_cast<std::uint16_t>(at + i)) == '=';
    if (found) {
      std::uint16_t v = static_cast<std::uint16_t>(at + i + 1);
      std::uint32_t n = 0;
      // `room` includes the ending 0 and must be at least 1; a longer value is cut to room - 1
      // characters.
      while (v < 0x8000 && n + 1 < room) {
        const std::uint8_t c = far_read8(segment, v++);
        if (c == 0) break;
        out[n++] = static_cast<char>(c);
      }
      out[n] = 0;
      return static_cast<std::int32_t>(n);
    }
    while (at < 0x8000 && far_read8(segment, at) != 0) ++at;
    // Steps over the string's 0 to the next name; another 0 there ends the search.
    ++at;
  }
  return -1;
}

void dos_close(std::uint16_t handle) {
  Registers r;
  r.eax = 0x3E00;
  r.ebx = handle;
  bios_int_21(&r);
}

void dos_exit(std::uint8_t code) {
  Registers r;
  r.eax = 0x4C00u | code;
  bios_int_21(&r);
  __builtin_unreachable();
}

}  // namespace intro::platform::dos
