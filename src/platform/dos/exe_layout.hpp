// The first 64 bytes of INTRO.EXE: the MZ header and the block record that
// link.ld writes, as the host's tools read them (introkit export --exe).
//
// One table of offsets and sizes, checked to tile the header; fields are
// little-endian and decoded byte by byte, as in core/intro_data.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/fixed_layout.hpp"

namespace intro::platform::dos {

struct HeaderField {
  const char* name = "";
  std::uint32_t offset = 0;
  std::uint32_t bytes = 0;
};

namespace exe {

inline constexpr std::uint32_t kHeaderBytes = 64;
inline constexpr std::string_view kSignature = "MZ";
inline constexpr std::string_view kBlockMagic = "INTROBLK";

inline constexpr HeaderField signature{"signature", 0x00, 2};
inline constexpr HeaderField last_page_bytes{"last_page_bytes", 0x02, 2};
inline constexpr HeaderField pages{"pages", 0x04, 2};
inline constexpr HeaderField relocations{"relocations", 0x06, 2};
inline constexpr HeaderField header_paragraphs{"header_paragraphs", 0x08, 2};
inline constexpr HeaderField min_extra_paragraphs{"min_extra_paragraphs", 0x0A, 2};
inline constexpr HeaderField max_extra_paragraphs{"max_extra_paragraphs", 0x0C, 2};
inline constexpr HeaderField initial_ss{"initial_ss", 0x0E, 2};
inline constexpr HeaderField initial_sp{"initial_sp", 0x10, 2};
inline constexpr HeaderField checksum{"checksum", 0x12, 2};
inline constexpr HeaderField initial_ip{"initial_ip", 0x14, 2};
inline constexpr HeaderField initial_cs{"initial_cs", 0x16, 2};
inline constexpr HeaderField relocation_table{"relocation_table", 0x18, 2};
inline constexpr HeaderField overlay{"overlay", 0x1A, 2};
inline constexpr HeaderField reserved{"reserved", 0x1C, 4};
// The block record.
inline constexpr HeaderField block_magic{"block_magic", 0x20, 8};
inline constexpr HeaderField block_offset{"block_offset", 0x28, 4};  // in the file
inline constexpr HeaderField block_bytes{"block_bytes", 0x2C, 4};
inline constexpr HeaderField file_bytes{"file_bytes", 0x30, 4};
inline constexpr HeaderField record_reserved{"record_reserved", 0x34, 12};

inline constexpr std::array all{
    signature,  last_page_bytes, pages,       relocations, header_paragraphs, min_extra_paragraphs,
    max_extra_paragraphs, initial_ss, initial_sp, checksum, initial_ip,  initial_cs,
    relocation_table, overlay, reserved, block_magic, block_offset, block_bytes, file_bytes, record_reserved,
};

static_assert(tiles_exactly(all, kHeaderBytes), "the header table must tile the 64 header bytes");
static_assert(signature.bytes == kSignature.size() && block_magic.bytes == kBlockMagic.size());

// A field's value, little-endian; `file` holds at least the header.
inline std::uint32_t read(std::span<const std::uint8_t> file, const HeaderField& f) {
  std::uint32_t v = 0;
  for (std::uint32_t i = f.bytes; i-- > 0;) v = v << 8 | file[f.offset + i];
  return v;
}

inline bool holds(std::span<const std::uint8_t> file, const HeaderField& f, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (file[f.offset + i] != static_cast<std::uint8_t>(text[i])) return false;
  }
  return true;
}

}  // namespace exe
}  // namespace intro::platform::dos
