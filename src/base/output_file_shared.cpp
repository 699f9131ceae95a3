// What OutputFile does the same on every system: committing outputs
// together, writing a file at once, the temporary file's name.
#include <algorithm>
#include <vector>

#include "base/output_file.hpp"
#include "base/output_file_steps.hpp"

namespace intro::base {

std::string OutputFile::commit_together(std::span<OutputFile* const> outputs) {
  for (OutputFile* out : outputs) {
    if (!out->close()) return out->error();
  }
  const HoldSignals hold;
  struct Done {
    std::string target;
    std::string old;  // a second name of the file it replaced
    bool existed = false;
  };
  std::vector<Done> done;
  std::string error;
  for (OutputFile* out : outputs) {
    if (out->streamed()) continue;
    Done d{out->target_, {}, false};
    const output_steps::Found found = output_steps::look_at(d.target);
    d.existed = found.exists;
    if (found.regular) d.old = output_steps::second_name(d.target);
    if (!out->commit()) {
      error = out->error();
      for (auto it = done.rbegin(); it != done.rend(); ++it) {
        if (!it->old.empty()) output_steps::put_back(it->old, it->target);
        else if (!it->existed) output_steps::remove(it->target);
      }
      if (!d.old.empty()) output_steps::remove(d.old);
      done.clear();
      break;
    }
    done.push_back(std::move(d));
  }
  for (const Done& d : done) {
    if (!d.old.empty()) output_steps::remove(d.old);
  }
  return error;
}

std::string write_output_file(const std::string& name, std::span<const std::uint8_t> bytes, OutputRules rules) {
  OutputFile out(name, rules);
  if (out.file() == nullptr || !out.write(bytes) || !out.commit()) return out.error();
  return {};
}

std::string temporary_pattern(std::string_view name, std::string_view tag) {
  // ".", NAME, TAG and ".XXXXXX" within the longest name a folder takes
  // (255 bytes on Linux; 255 UTF-16 units on NTFS, which UTF-8 bytes are at
  // least as many as), cut at the start of a UTF-8 character.
  constexpr std::size_t kNameMax = 255;
  const std::size_t room = kNameMax - 1 - tag.size() - 7;
  std::size_t keep = std::min(name.size(), room);
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return "." + std::string(name.substr(0, keep)) + std::string(tag) + ".XXXXXX";
}

}  // namespace intro::base
