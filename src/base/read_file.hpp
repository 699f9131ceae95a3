// Input files read whole, each with a bound that fits what it can hold.
//
// Every reader of outside input (blocks, manifests, pictures, fonts, texts)
// goes through here, so that no file, device or pipe can make a tool read
// for ever, block on open or run out of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace intro::base {

struct ReadResult {
  std::vector<std::uint8_t> bytes;
  std::string error;  // empty when read; else what is wrong, without the path
  std::uint64_t too_large = 0;  // for a file refused by its size: the size found (or the bytes read)
  bool ok() const { return error.empty(); }
};

// Reads a regular file of at most `max_bytes`. Refuses, without reading, a
// directory, a FIFO, a device or a socket (a FIFO is opened without waiting
// for a writer) and a file whose size is above the bound; `what` names what
// the file should be ("a font", "an intro block") in the messages.
ReadResult read_file_bounded(const std::filesystem::path& path, std::size_t max_bytes, const std::string& what);

// How a file beneath a folder is opened: by the kernel's openat2 with
// RESOLVE_BENEATH where it has it (symbolic links that stay inside are
// followed), else one component at a time without following any link.
enum class Beneath { best, by_component };

// Opens the folder `path` (empty: the current one) for open_beneath; a
// descriptor to close, or -1 with errno set.
int open_folder(const std::filesystem::path& path);

// Opens `relative` (no absolute path, no "..") for reading beneath the
// folder open as `folder`, never outside it, whatever is swapped in while it
// is opened. -1 with errno set; EXDEV when the name leads outside.
int open_beneath(int folder, const std::filesystem::path& relative, Beneath how = Beneath::best);

// read_file_bounded for `relative` beneath `folder`; a name that leads
// outside it is refused.
ReadResult read_file_beneath(int folder, const std::filesystem::path& relative, std::size_t max_bytes,
                             const std::string& what, Beneath how = Beneath::best);

}  // namespace intro::base
