// An intro as a DOS program: the built INTRO.EXE with another block in place.
#include "kit/export_exe.hpp"

#include <cctype>
#include <cstring>
#include <string_view>

#include "audio/mod_player.hpp"
#include "build_parts.hpp"
#include "platform/dos/exe_layout.hpp"

namespace intro::kit {
namespace {

namespace x = platform::dos::exe;

// Appends `module` to `made` (a checked template with its block), as link.ld
// and start.S expect it; an error (a refused module's with `front`'s way to
// export without it), or empty.
std::string append_module(std::vector<std::uint8_t>& made, const audio::Music& music, FrontEnd front) {
  const std::span<const std::uint8_t> module = music.module;
  if (std::string refused = dos_music_refusal(music); !refused.empty()) {
    return refused + ", or " + std::string(exe_without_music(front));
  }
  const std::uint32_t record = x::read(made, x::module_record);
  if (made.size() % 16 != 0 || record < x::kHeaderBytes || record > made.size() - x::kModuleRecordBytes ||
      !x::holds(made, x::module_magic, x::kModuleMagic, record) || x::read(made, x::module_bytes, record) != 0) {
    return "the built-in INTRO.EXE has no room for music (no empty module record)";
  }
  const std::uint32_t room = x::read(made, x::module_room);
  const std::size_t padded = (module.size() + 15) & ~std::size_t{15};
  if (padded > room) {
    return music.name + " is " + std::to_string(module.size()) + " bytes; INTRO.EXE has room for " +
           std::to_string(room) + " bytes of module in the 560 KB of conventional memory it may take";
  }
  const std::size_t file_bytes = made.size() + padded;
  made.insert(made.end(), module.begin(), module.end());
  made.resize(file_bytes, 0);
  x::write(made, x::module_bytes, static_cast<std::uint32_t>(module.size()), record);
  // 0 to 100, as the manifest allows; INTRO.EXE holds it to that in any case.
  x::write(made, x::module_volume, music.volume, record);
  x::write(made, x::module_loop, music.loop ? 1 : 0, record);
  x::write(made, x::module_start_order, music.start_order && *music.start_order < 0xFF ? *music.start_order : 0xFF,
           record);
  x::write(made, x::file_bytes, static_cast<std::uint32_t>(file_bytes));
  x::write(made, x::last_page_bytes, static_cast<std::uint32_t>(file_bytes % 512));
  x::write(made, x::pages, static_cast<std::uint32_t>((file_bytes + 511) / 512));
  // The start-up stack lies past the module; the memory past the image stays as it was.
  x::write(made, x::initial_ss, x::read(made, x::initial_ss) + static_cast<std::uint32_t>(padded / 16));
  return {};
}

}  // namespace

std::string dos_music_refusal(const audio::Music& music) {
  const audio::ModCheck check = audio::check_module(music.module);
  if (check.error == nullptr) return {};
  // "an" before a name said with a vowel first: an S3M, an XM, an IT, an MTM.
  const std::string name = check.format;
  const bool vowel = !name.empty() && name != "MOD" && name != "MED" && std::string("AEFHILMNORSX").find(name[0]) != std::string::npos;
  const std::string format = !name.empty() ? std::string(vowel ? "an " : "a ") + name + " module" : "not a module this player knows";
  return music.name + " (" + format + "): " + check.error +
         "; INTRO.EXE plays ProTracker MODs of 4 to 8 channels, ScreamTracker 3 S3Ms and FastTracker 2 XMs of up to 32: "
         "convert it to one";
}

namespace {

// Instructions a second of music costs INTRO.EXE's mixer at `rate`: every
// channel every frame (22 instructions a frame with interpolation, 12
// without), the output's 20 a frame, and 600 a channel each tick, which
// starts a row at speed 1. Measured in DOSBox, where a cycle is an
// instruction: a 4-channel MOD at 125 BPM mixed at 22,050 Hz with
// interpolation takes a quarter of 10,000 cycles.
std::uint32_t mixer_instructions(std::uint32_t channels, std::uint32_t ticks_a_second, std::uint32_t rate,
                                 bool interpolate) {
  return rate * (channels * (interpolate ? 22 : 12) + 20) + ticks_a_second * channels * 600;
}

// The highest tempo a MOD's cells set (Fxx from 32 up), 125 if none; an
// S3M's or XM's tempo at its start (its cells are packed; a later Txx or Fxx
// is not looked for).
std::uint32_t highest_tempo(std::span<const std::uint8_t> module, std::uint32_t channels, const char* format) {
  namespace mod = audio::mod;
  if (format[0] == 'S') return module[audio::song::s3m::kTempoAt] >= 32 ? module[audio::song::s3m::kTempoAt] : 125;
  if (format[0] == 'X') {
    const std::uint32_t tempo = audio::song::le16(module.data() + audio::song::xm::kTempoAt);
    return tempo >= 32 && tempo <= 255 ? tempo : 125;
  }
  std::uint32_t tempo = 125;
  const std::uint32_t cells = mod::pattern_count(module.data()) * mod::kRows * channels;
  for (std::uint32_t i = 0; i < cells; ++i) {
    const mod::Cell c = mod::read_cell(module.data() + mod::kHeaderBytes + i * mod::kCellBytes);
    if (c.effect == 0xF && c.param >= 32 && c.param > tempo) tempo = c.param;
  }
  return tempo;
}

std::string thousands(std::uint32_t n) {
  std::string digits = std::to_string(n);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

}  // namespace

std::string dos_music_warning(const audio::Music& music) {
  const audio::ModCheck check = audio::check_module(music.module);
  if (check.error != nullptr) return {};
  const std::uint32_t ticks = highest_tempo(music.module, check.channels, check.format) * 2 / 5;
  // The mixer may take 40 % of the machine (dos_music.cpp); cycles are thousands a second.
  const auto cycles = [&](std::uint32_t rate, bool interpolate) {
    return (mixer_instructions(check.channels, ticks, rate, interpolate) / 400 + 99) / 100 * 100;
  };
  const std::uint32_t full = cycles(22050, true);
  if (full <= 10000) return {};
  return music.name + ": INTRO.EXE mixes its " + std::to_string(check.channels) +
         " channels at 22,050 Hz with interpolation from about " + thousands(full) +
         " DOSBox cycles on; below that at a lower rate and without interpolation, and below about " +
         thousands(cycles(8000, false)) + " cycles it plays silent (an estimate)";
}

MadeExe make_exe(std::span<const std::uint8_t> exe, std::span<const std::uint8_t, kBlockBytes> block,
                 const audio::Music* music, FrontEnd front) {
  namespace x = platform::dos::exe;
  MadeExe made;
  if (exe.size() < x::kHeaderBytes || !x::holds(exe, x::signature, x::kSignature)) {
    made.error = "not an MZ program";
    return made;
  }
  if (!x::holds(exe, x::block_magic, x::kBlockMagic)) {
    made.error = "an MZ program without a block record (not built as INTRO.EXE)";
    return made;
  }
  const std::uint32_t offset = x::read(exe, x::block_offset);
  const std::uint32_t bytes = x::read(exe, x::block_bytes);
  const std::uint32_t file_bytes = x::read(exe, x::file_bytes);
  if (file_bytes != exe.size() || bytes != kBlockBytes || offset < x::kHeaderBytes || offset > exe.size() ||
      exe.size() - offset < kBlockBytes) {
    made.error = "the block record (offset " + std::to_string(offset) + ", " + std::to_string(bytes) +
                 " bytes, file " + std::to_string(file_bytes) + " bytes) does not fit this " +
                 std::to_string(exe.size()) + "-byte program";
    return made;
  }
  made.bytes.assign(exe.begin(), exe.end());
  std::memcpy(made.bytes.data() + offset, block.data(), kBlockBytes);
  if (music != nullptr) {
    made.error = append_module(made.bytes, *music, front);
    if (!made.error.empty()) made.bytes.clear();
  }
  return made;
}

std::string dos_name_warning(const std::string& name) {
  // Split at the first dot, so a second dot ends up in the extension: A.B.C has the extension B.C,
  // which is short enough but is refused for its dot.
  const std::size_t dot = name.find('.');
  const std::string base = name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  bool plain = !base.empty() && base.size() <= 8 && ext.size() <= 3 && ext.find('.') == std::string::npos;
  for (const char c : name) {
    // std::isalnum is undefined for negative values, which a plain char may hold for bytes above
    // 127.
    const auto u = static_cast<unsigned char>(c);
    if (c != '.' && !std::isalnum(u) && std::string_view("!#$%&'()-@^_`{}~").find(c) == std::string_view::npos) {
      plain = false;
    }
  }
  if (!plain) {
    return name + " is not a DOS 8.3 name (at most 8 letters or digits, a dot, EXE): DOS and DOSBox show it "
           "under a shortened name; a name such as INTRO.EXE runs as typed";
  }
  // Compared in capitals, so intro.exe passes. A name without a dot has an empty extension and
  // gets the warning below.
  std::string upper = ext;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper != "EXE") return name + " does not end in .EXE: DOS runs it as a program only under that name";
  return {};
}

ExeExport make_exe_export(std::span<const std::uint8_t, kBlockBytes> block, const audio::Music* music) {
  ExeExport out;
  const std::span<const std::uint8_t> exe = dos_exe_template();
  if (exe.empty()) {
    out.error = std::string("this introkit was built without the DOS build, so it has no INTRO.EXE to export: ") +
                build::kWithoutDos;
    return out;
  }
  MadeExe made = make_exe(exe, block, music);
  if (made.bytes.empty()) {
    // The template itself at fault, or only what was added to it.
    const bool template_holds = music != nullptr && make_exe(exe, block).error.empty();
    out.error = template_holds ? made.error : "the built-in INTRO.EXE: " + made.error;
    return out;
  }
  out.bytes = std::move(made.bytes);
  return out;
}

}  // namespace intro::kit
