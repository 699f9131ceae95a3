// Output files: written whole under a temporary name and renamed into place.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>

namespace intro::base {

// An output file written under a temporary name beside its destination and
// renamed into place by commit(); dropped without a trace otherwise.
class AtomicOutput {
 public:
  explicit AtomicOutput(std::filesystem::path path);
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  std::FILE* file() const { return file_; }  // null if it could not be opened
  const std::string& error() const { return error_; }
  // Flushes, closes and renames. Returns false (with error()) on failure.
  bool commit();

 private:
  std::filesystem::path path_;
  std::string temp_;
  std::FILE* file_ = nullptr;
  std::string error_;
};

// Writes `bytes` to `path` through a temporary file beside it, renamed into
// place once complete, so that a failed write leaves `path` untouched.
// Returns an empty string or the error.
std::string write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace intro::base
