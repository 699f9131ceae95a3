// Output files: every file the programs write goes through here, so that no
// output ever destroys what is not its own.
//
// Where a destination NAME leads decides how it is written:
//   missing or a regular file   a temporary file beside it, flushed, fsync'd
//                               and renamed over it by commit(); until then
//                               (and after any failure or an ending signal)
//                               the old file stays as it was; the new one
//                               keeps the old one's permission bits (not
//                               set-user-ID, set-group-ID or sticky) and
//                               owner. A file this user could not open for
//                               writing (for root: with no write bit at all)
//                               is refused: it was protected on purpose
//   a symlink                   followed; the rule of its target applies and
//                               the link stays a link
//   "-"                         standard output
//   a character or block device, a FIFO, a socket, /dev/fd/N, /proc/self/fd/N
//                               written straight through: no temporary file,
//                               no rename (/dev/fd/N and /proc/self/fd/N are
//                               the open descriptor N itself, as the shell's)
//   a directory                 refused
// A stream (the straight-through kinds and "-") is refused for a format that
// must seek, and for binary output when it is a terminal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/signals.hpp"

namespace intro::base {

struct OutputRules {
  bool binary = true;                  // refused on a terminal
  const char* needs_seek = nullptr;    // why the format must seek, if it must; refused on a stream then
};

class OutputFile {
 public:
  // Opens the destination by the rules above; on failure file() is null and
  // error() says why, starting with the name.
  explicit OutputFile(std::string name, OutputRules rules = {});
  // Without commit(), a temporary file is removed and the destination stays as it was.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::FILE* file() const { return file_; }
  int fd() const { return fd_; }
  // True when the destination is written straight through (a stream, "-" or
  // a descriptor: no temporary file), from a successful open on.
  bool streamed() const { return streamed_; }
  // The temporary file, for a program or library that opens it by name.
  const std::string& temp_path() const { return temp_; }
  const std::string& name() const { return name_; }
  const std::string& error() const { return error_; }

  bool write(std::span<const std::uint8_t> bytes);
  // Flushes, fsyncs and closes, keeping the temporary file until commit().
  bool close();
  // close() if not done, then renames the temporary file into place; not
  // once an ending signal has asked the program to stop (stop_requested()):
  // the old file stays then.
  bool commit();

  // Commits every one of `outputs` or none (each is closed first): the
  // ending signals wait meanwhile, and when one rename fails, those done
  // before it are undone (each old file comes back from a hard link made
  // beside it just before, where the filesystem has them). Outputs that go
  // straight through are written already and cannot be undone. An empty
  // string, or the first error.
  static std::string commit_together(std::span<OutputFile* const> outputs);

  // How a failed write is told: "NAME: no space left on MOUNT" for a full
  // disk, "NAME: file too large for the limit set by ulimit -f" past the
  // file-size limit, "NAME: write failed: ..." otherwise.
  static std::string write_error(const std::string& name, const std::filesystem::path& where, int error);

 private:
  static ssize_t cookie_write(void* cookie, const char* bytes, std::size_t size);
  bool fail_write(int error);
  bool open_stream(const std::string& path, int dup_of, const OutputRules& rules);
  bool open_temp(const std::string& target, bool exists);

  std::string name_;      // as the user gave it
  std::string target_;    // the regular file to replace (a link followed)
  std::string temp_;
  std::FILE* file_ = nullptr;
  int fd_ = -1;
  bool closed_ = false;
  bool streamed_ = false;
  int write_errno_ = 0;   // the first failed write's errno
  SignalCleanup on_signal_;  // the temporary file, removed by an ending signal
  std::string error_;
};

// Writes `bytes` to `name` by the rules above. Returns an empty string or the error.
std::string write_output_file(const std::string& name, std::span<const std::uint8_t> bytes,
                              OutputRules rules = {});

// The name pattern of a temporary file or folder beside NAME, for mkstemp
// or mkdtemp: ".NAME" TAG ".XXXXXX", NAME cut short so that the pattern fits
// in a folder whatever NAME's length.
std::string temporary_pattern(std::string_view name, std::string_view tag = {});

// The file a name leads to through symlinks (the name itself if it is none
// or leads nowhere yet); for callers that write a folder of files.
std::filesystem::path follow_links(const std::filesystem::path& name);

}  // namespace intro::base
