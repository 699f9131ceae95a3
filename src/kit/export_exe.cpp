// An intro as a DOS program: the built INTRO.EXE with another block in place.
#include "kit/export_exe.hpp"

#include <cstdio>
#include <cstring>

#include "base/output_file.hpp"
#include "platform/dos/exe_layout.hpp"

namespace intro::kit {

MadeExe make_exe(std::span<const std::uint8_t> exe, std::span<const std::uint8_t, kBlockBytes> block) {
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
  return made;
}

int export_exe(const std::filesystem::path& out, std::span<const std::uint8_t, kBlockBytes> block) {
  const std::span<const std::uint8_t> exe = dos_exe_template();
  if (exe.empty()) {
    std::fprintf(stderr,
                 "introkit: this introkit was built without the DOS build, so it has no INTRO.EXE to export; "
                 "install g++-multilib and configure with -DINTRO_DOS=ON\n");
    return 1;
  }
  const MadeExe made = make_exe(exe, block);
  if (made.bytes.empty()) {
    std::fprintf(stderr, "introkit: the built-in INTRO.EXE: %s\n", made.error.c_str());
    return 1;
  }
  const std::string err = base::write_output_file(out.string(), made.bytes);
  if (!err.empty()) {
    std::fprintf(stderr, "introkit: %s\n", err.c_str());
    return 1;
  }
  return 0;
}

}  // namespace intro::kit
