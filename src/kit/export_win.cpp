// An intro as a Windows program: the built intro_player.exe with the
// intro's block and music appended, and its record saying where.
#include "kit/export_win.hpp"

#include <cctype>
#include <cstdio>

#include "audio/music_render.hpp"
#include "build_parts.hpp"
#include "kit/export_html.hpp"
#include "platform/windows/player_record.hpp"

namespace intro::kit {
namespace {

namespace r = platform::windows::record;

// Goes from the highest byte down, so the first byte ends up lowest: 50 45 00 00 at `at` gives
// 0x00004550. There is no range check here; callers make sure that `at + size` lies within
// `bytes`, and a `size` above 4 would shift the top bytes out.
std::uint32_t le(std::span<const std::uint8_t> bytes, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = size; i-- > 0;) v = v << 8 | bytes[at + static_cast<std::size_t>(i)];
  return v;
}

// Filled in by find_section, and meaningful only when that returns an empty string: a refusal
// halfway through the table can leave either offset set.
struct Section {
  std::size_t record = 0;     // the ".intro" section's data in the file
  std::size_t image_end = 0;  // the end of the last section's data: where an appended part starts
};

// Finds the ".intro" section of a PE program through its headers (the
// MZ header's e_lfanew, the COFF header, the section table); an error, or
// empty.
std::string find_section(std::span<const std::uint8_t> exe, Section& found) {
  // The 0x40 bytes asked for here cover the field at 0x3C and keep `exe.size() - 24` below from
  // wrapping round.
  if (exe.size() < 0x40 || exe[0] != 'M' || exe[1] != 'Z') return "not a Windows program (no MZ header)";
  const std::size_t pe = le(exe, 0x3C, 4);
  if (pe > exe.size() - 24 || le(exe, pe, 4) != 0x00004550) return "not a Windows program (no PE header)";
  const std::size_t sections = le(exe, pe + 6, 2);
  // The section table follows the 24 bytes of signature and COFF header and then the optional
  // header, whose size is the field at pe + 20. With pe = 0x80 and an optional header of 240 bytes
  // it starts at 128 + 24 + 240 = 392.
  const std::size_t table = pe + 24 + le(exe, pe + 20, 2);
  // Each table entry takes 40 bytes, so 100 bytes left after `table` hold two sections and a count
  // of 3 is refused.
  if (table > exe.size() || sections > (exe.size() - table) / 40) return "a PE program whose section table is cut short";
  bool have = false;
  for (std::size_t i = 0; i < sections; ++i) {
    const std::size_t s = table + i * 40;
    const std::size_t raw_bytes = le(exe, s + 16, 4);
    const std::size_t raw_at = le(exe, s + 20, 4);
    // Compared by subtraction, as the sum of two 32-bit fields could wrap where size_t has 32
    // bits.
    if (raw_at > exe.size() || raw_bytes > exe.size() - raw_at) return "a PE program whose sections lie past its end";
    // The largest end counts, whatever order the table lists the sections in. This is also why the
    // loop goes on after .intro is found.
    found.image_end = std::max(found.image_end, raw_at + raw_bytes);
    const std::string_view name(reinterpret_cast<const char*>(exe.data() + s), 8);
    // The name field is padded with NULs to 8 bytes and has no terminator when full; find then
    // gives npos and substr keeps all eight.
    if (name.substr(0, name.find('\0')) == r::kSection) {
      // make_win_exe takes kBytes at this offset without another check.
      if (raw_bytes < r::kBytes) return "its .intro section is too small for the record";
      found.record = raw_at;
      have = true;
    }
  }
  return have ? std::string() : "a PE program without an .intro section (not built as intro_player.exe)";
}

// Why the player will not play `music` (the page's loaders, tools/win_libs.sh:
// it plays what the page plays), or empty.
std::string music_refusal(const audio::Music* music, FrontEnd front) {
  if (music == nullptr) return {};
  try {
    const audio::ModuleInfo info = audio::describe_module(music->module);
    if (page_plays_module_type(info.type)) return {};
    return "music " + music->name + " is " + info.format +
           "; the Windows program plays MOD, S3M, XM and IT modules (save it as one of them in a tracker, or " +
           std::string(exe_without_music(front)) + "); nothing written";
  } catch (const audio::ModuleError& e) {
    return "music " + music->name + ": " + e.what() + "; nothing written";
  }
}

}  // namespace

// Every check comes before the first byte is copied, so a refusal leaves `bytes` empty, which
// make_win_export takes as the sign of failure.
MadeWinExe make_win_exe(std::span<const std::uint8_t> player, std::span<const std::uint8_t, kBlockBytes> block,
                        const audio::Music* music) {
  MadeWinExe made;
  Section section;
  if (std::string error = find_section(player, section); !error.empty()) {
    made.error = std::move(error);
    return made;
  }
  const std::span<const std::uint8_t> record = player.subspan(section.record, r::kBytes);
  if (!r::holds_magic(record) || r::read(record, r::version) != r::kVersion) {
    made.error = "its .intro section holds no intro record of version " + std::to_string(r::kVersion);
    return made;
  }
  // A filled record has a nonzero block offset, and bytes past the last section mean something was
  // appended, even if the record is still blank.
  if (r::read(record, r::block_offset) != 0 || player.size() != section.image_end) {
    made.error = "it has an intro appended already (start from intro_player.exe as built)";
    return made;
  }
  const std::size_t module_bytes = music != nullptr ? music->module.size() : 0;
  if (module_bytes > audio::kMaxModuleBytes) {
    made.error = music->name + " is " + std::to_string(module_bytes) + " bytes; a module may have " +
                 std::to_string(audio::kMaxModuleBytes) + " at most";
    return made;
  }
  made.bytes.assign(player.begin(), player.end());
  // Parts go on the end only, so the record keeps its offset in the copy. A player of 300,000
  // bytes puts the block at 300,000 and the module kBlockBytes later.
  const std::size_t block_at = made.bytes.size();
  made.bytes.insert(made.bytes.end(), block.begin(), block.end());
  const std::size_t module_at = made.bytes.size();
  if (music != nullptr) made.bytes.insert(made.bytes.end(), music->module.begin(), music->module.end());
  // Taken after the last insert, since growing the vector may move its storage and leave an
  // earlier span dangling.
  const std::span<std::uint8_t> out(made.bytes.data() + section.record, r::kBytes);
  r::write(out, r::block_offset, static_cast<std::uint32_t>(block_at));
  r::write(out, r::block_bytes, kBlockBytes);
  // Without music this is the end of the file, with a length of 0 beside it.
  r::write(out, r::module_offset, static_cast<std::uint32_t>(module_at));
  r::write(out, r::module_bytes, static_cast<std::uint32_t>(module_bytes));
  r::write(out, r::volume, music != nullptr ? std::min<std::uint32_t>(music->volume, 100) : 100);
  r::write(out, r::loop, music == nullptr || music->loop ? 1 : 0);
  // Tests whether an order was given, not its value, so an explicit start at order 0 is kept apart
  // from kOwnStart.
  r::write(out, r::start_order, music != nullptr && music->start_order ? *music->start_order : r::kOwnStart);
  r::write(out, r::file_bytes, static_cast<std::uint32_t>(made.bytes.size()));
  return made;
}

WinExport make_win_export(std::span<const std::uint8_t, kBlockBytes> block, const audio::Music* music,
                          FrontEnd front) {
  WinExport out;
  // Asked before the template is looked at, so unplayable music gets the same answer in a build
  // without the player.
  if (out.error = music_refusal(music, front); !out.error.empty()) return out;
  const std::span<const std::uint8_t> player = win_exe_template();
  if (player.empty()) {
    out.error = std::string("this introkit was built without the Windows player, so it has no program to export: ") +
                build::kWithoutWindows;
    return out;
  }
  return make_win_export(player, block, music, front);
}

WinExport make_win_export(std::span<const std::uint8_t> player, std::span<const std::uint8_t, kBlockBytes> block,
                          const audio::Music* music, FrontEnd front) {
  WinExport out;
  // Repeated from the other overload because this one can also be called directly with a player.
  if (out.error = music_refusal(music, front); !out.error.empty()) return out;
  MadeWinExe made = make_win_exe(player, block, music);
  if (made.bytes.empty()) {
    out.error = "the built-in intro_player.exe: " + made.error;
    return out;
  }
  out.bytes = std::move(made.bytes);
  return out;
}

std::string win_name_warning(const std::string& name) {
  // Only the last extension counts: INTRO.EXE passes, intro.exe.bak does not, nor does a bare
  // ".exe", which std::filesystem takes as a name without extension.
  std::string extension = std::filesystem::path(name).extension().string();
  // The cast matters because tolower is undefined for negative char values, as bytes of non-ASCII
  // names can be.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".exe") return {};
  return name + " does not end in .exe: Windows runs it as a program only under such a name";
}

}  // namespace intro::kit
