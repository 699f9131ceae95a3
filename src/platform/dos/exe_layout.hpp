// The first 64 bytes of INTRO.EXE: the MZ header and the block record that
// link.ld writes, as the host's tools read them (introkit export --exe); and
// the module record in the data, where introkit notes an appended module.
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
inline constexpr HeaderField module_record{"module_record", 0x34, 4};  // its offset in the file
inline constexpr HeaderField module_room{"module_room", 0x38, 4};  // the most bytes of module memory allows
inline constexpr HeaderField record_reserved{"record_reserved", 0x3C, 4};

inline constexpr std::array all{
    signature,  last_page_bytes, pages,       relocations, header_paragraphs, min_extra_paragraphs,
    max_extra_paragraphs, initial_ss, initial_sp, checksum, initial_ip,  initial_cs,
    relocation_table, overlay, reserved, block_magic, block_offset, block_bytes, file_bytes, module_record,
    module_room, record_reserved,
};

static_assert(tiles_exactly(all, kHeaderBytes), "the header table must tile the 64 header bytes");

// The module record, 16 bytes in the data (block.S): offsets from its start.
// A module is appended to the file, padded to 16 bytes; start-up moves it
// into place past the program's memory, and the header's SS (the stack
// start-up runs on) lies past it.
inline constexpr std::uint32_t kModuleRecordBytes = 16;
inline constexpr std::string_view kModuleMagic = "INTROMOD";
inline constexpr HeaderField module_magic{"module_magic", 0x00, 8};
inline constexpr HeaderField module_bytes{"module_bytes", 0x08, 4};
inline constexpr HeaderField module_volume{"module_volume", 0x0C, 1};  // 0 to 100
inline constexpr HeaderField module_loop{"module_loop", 0x0D, 1};      // 1: the song starts again after its end
inline constexpr HeaderField module_start_order{"module_start_order", 0x0E, 1};  // 0xFF: the song's own start
inline constexpr HeaderField module_reserved{"module_reserved", 0x0F, 1};
inline constexpr std::array module_fields{module_magic,       module_bytes,   module_volume,
                                          module_loop, module_start_order, module_reserved};
static_assert(tiles_exactly(module_fields, kModuleRecordBytes), "the module record's table must tile its 16 bytes");
static_assert(signature.bytes == kSignature.size() && block_magic.bytes == kBlockMagic.size());

// A field's value, little-endian; `file` holds at least the header (or, with
// `at`, the record at that offset).
inline std::uint32_t read(std::span<const std::uint8_t> file, const HeaderField& f, std::uint32_t at = 0) {
  std::uint32_t v = 0;
  for (std::uint32_t i = f.bytes; i-- > 0;) v = v << 8 | file[at + f.offset + i];
  return v;
}

inline void write(std::span<std::uint8_t> file, const HeaderField& f, std::uint32_t v, std::uint32_t at = 0) {
  for (std::uint32_t i = 0; i < f.bytes; ++i) file[at + f.offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline bool holds(std::span<const std::uint8_t> file, const HeaderField& f, std::string_view text,
                  std::uint32_t at = 0) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (file[at + f.offset + i] != static_cast<std::uint8_t>(text[i])) return false;
  }
  return true;
}

}  // namespace exe
}  // namespace intro::platform::dos
