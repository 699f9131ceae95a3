// The player's record (its ".intro" section) and the intro in its own file.
#include "platform/windows/appended_intro.hpp"

#include <algorithm>
#include <memory>

#include <windows.h>

#include "base/read_file.hpp"
#include "base/windows_text.hpp"
#include "platform/windows/player_record.hpp"

namespace intro::platform::windows {
namespace {

namespace r = record;

// The record as the template holds it: the magic and version only; export
// --win fills the rest in the file. `used` and the reads through a volatile
// pointer keep the compiler from taking the zeros for constants.
__attribute__((section(".intro"), used)) const std::uint8_t g_record[r::kBytes] = {
    'I', 'N', 'T', 'R', 'O', 'W', 'I', 'N', r::kVersion, 0, 0, 0};
// The record's initialiser gives the version a single byte, followed by zeros, and r::read takes
// four bytes lowest first, so a version of 256 or more would not fit there.
static_assert(r::kVersion < 256);

std::array<std::uint8_t, r::kBytes> record_in_memory() {
  std::array<std::uint8_t, r::kBytes> copy{};
  const volatile std::uint8_t* at = g_record;
  for (std::size_t i = 0; i < copy.size(); ++i) copy[i] = at[i];
  return copy;
}

}  // namespace

std::optional<AppendedIntro> read_appended_intro(std::string& why) {
  const std::array<std::uint8_t, r::kBytes> rec = record_in_memory();
  // Checked before any other field, because the offsets and sizes mean something only under this
  // magic and this version.
  if (!r::holds_magic(rec) || r::read(rec, r::version) != r::kVersion) {
    why = "its intro record is damaged";
    return std::nullopt;
  }
  const std::uint32_t block_at = r::read(rec, r::block_offset);
  // Zero can stand for "nothing appended" because a program file starts with its own headers, so
  // no block can lie at offset 0.
  if (block_at == 0) {
    why = "it is the player without an intro: introkit export --win writes one with an intro";
    return std::nullopt;
  }
  std::wstring self(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (n == 0) {
      why = "cannot find its own file: " + base::windows_error_text(::GetLastError());
      return std::nullopt;
    }
    // GetModuleFileNameW cuts a path that does not fit and returns the buffer's full size, so only
    // a smaller count is a whole path. Otherwise the buffer doubles, 260 to 520 to 1040
    // characters, and the call is made again.
    if (n < self.size()) {
      self.resize(n);
      break;
    }
    self.resize(self.size() * 2);
  }
  const std::uint32_t file_bytes = r::read(rec, r::file_bytes);
  const base::ReadResult file = base::read_file_bounded(std::filesystem::path(self), file_bytes, "this program");
  const std::uint32_t module_at = r::read(rec, r::module_offset);
  const std::uint32_t module_bytes = r::read(rec, r::module_bytes);
  // The order matters, since the values are unsigned: file_bytes is compared with kBlockBytes
  // before that is subtracted, and module_at with file_bytes likewise, so neither difference can
  // wrap. With file_bytes 1000, module_at 900 and module_bytes 200, the room left is 100 and the
  // record is refused; a sum of offset and size could overflow instead. The copies below rely on
  // these bounds.
  if (!file.ok() || file.bytes.size() != file_bytes || file_bytes < kBlockBytes || r::read(rec, r::block_bytes) != kBlockBytes ||
      block_at > file_bytes - kBlockBytes || module_at > file_bytes || module_bytes > file_bytes - module_at ||
      module_bytes > audio::kMaxModuleBytes) {
    why = file.ok() ? "its file is not the size its intro record says (" + std::to_string(file_bytes) +
                          " bytes): a copy cut short or changed"
                    : base::to_utf8(self) + ": " + file.error;
    return std::nullopt;
  }
  AppendedIntro intro;
  std::copy_n(file.bytes.begin() + block_at, kBlockBytes, intro.block.begin());
  // Without module bytes `music` stays empty, and the intro is returned with its block alone.
  if (module_bytes > 0) {
    audio::Music music;
    music.name = "the intro's music";
    music.module.assign(file.bytes.begin() + module_at, file.bytes.begin() + module_at + module_bytes);
    music.volume = std::min<std::uint32_t>(r::read(rec, r::volume), 100);
    music.loop = r::read(rec, r::loop) != 0;
    // kOwnStart leaves start_order as audio::Music sets it by default.
    if (const std::uint32_t order = r::read(rec, r::start_order); order != r::kOwnStart) music.start_order = order;
    intro.music = std::move(music);
  }
  return intro;
}

}  // namespace intro::platform::windows
