// The record inside intro_player.exe that says where the intro appended to
// the file lies: in the program's own section ".intro", which introkit
// export --win finds through the PE section table and fills; the player
// reads it from its memory and the intro from its own file.
//
// One table of offsets and sizes, checked to tile the record; fields are
// little-endian and decoded byte by byte, as in core/intro_data.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/fixed_layout.hpp"

namespace intro::platform::windows::record {

struct Field {
  const char* name = "";
  std::uint32_t offset = 0;
  std::uint32_t bytes = 0;
};

inline constexpr std::string_view kSection = ".intro";
inline constexpr std::string_view kMagic = "INTROWIN";
inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::uint32_t kBytes = 48;
inline constexpr std::uint32_t kOwnStart = 0xFFFFFFFF;  // start_order: the song's own start

inline constexpr Field magic{"magic", 0x00, 8};
inline constexpr Field version{"version", 0x08, 4};
inline constexpr Field block_offset{"block_offset", 0x0C, 4};  // in the file; 0: nothing appended
inline constexpr Field block_bytes{"block_bytes", 0x10, 4};
inline constexpr Field module_offset{"module_offset", 0x14, 4};  // in the file
inline constexpr Field module_bytes{"module_bytes", 0x18, 4};    // 0: no music
inline constexpr Field volume{"volume", 0x1C, 4};                // 0 to 100
inline constexpr Field loop{"loop", 0x20, 4};                    // 1: the song starts again after its end
inline constexpr Field start_order{"start_order", 0x24, 4};
inline constexpr Field file_bytes{"file_bytes", 0x28, 4};        // the whole file, with what is appended
inline constexpr Field reserved{"reserved", 0x2C, 4};

inline constexpr std::array all{magic,  version, block_offset, block_bytes, module_offset, module_bytes,
                                volume, loop,    start_order,  file_bytes,  reserved};
static_assert(tiles_exactly(all, kBytes), "the record's table must tile its 48 bytes");
static_assert(magic.bytes == kMagic.size());

inline std::uint32_t read(std::span<const std::uint8_t> record, const Field& f) {
  std::uint32_t v = 0;
  for (std::uint32_t i = f.bytes; i-- > 0;) v = v << 8 | record[f.offset + i];
  return v;
}

inline void write(std::span<std::uint8_t> record, const Field& f, std::uint32_t v) {
  for (std::uint32_t i = 0; i < f.bytes; ++i) record[f.offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline bool holds_magic(std::span<const std::uint8_t> record) {
  for (std::size_t i = 0; i < kMagic.size(); ++i) {
    if (record[magic.offset + i] != static_cast<std::uint8_t>(kMagic[i])) return false;
  }
  return true;
}

}  // namespace intro::platform::windows::record
