// Reading, checking and writing block files, shared by intro and introkit.
#pragma once

#include <array>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/block_limits.hpp"
#include "core/intro_data.hpp"

namespace intro::kit {

using Block = std::array<std::uint8_t, kBlockBytes>;

// A block on the heap; 105,885 bytes is too much for some stacks.
inline std::unique_ptr<Block> make_block() { return std::make_unique<Block>(); }

// "window_width (1) at offset 0x5075: value 0, expected at least 1"
std::string describe_violation(const Violation& v);

// Every violation of the block, described.
std::vector<std::string> block_violations(std::span<std::uint8_t, kBlockBytes> block);

struct LoadedBlock {
  std::unique_ptr<Block> block;  // null when the file was refused
  std::vector<std::string> errors;  // each prefixed with the file name
};

// Reads a block file. Refuses (block null) a file that cannot be read, whose
// size is not 105,885 bytes or, when `check` is set, that breaks a limit.
LoadedBlock load_block_file(const std::filesystem::path& path, bool check = true);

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

}  // namespace intro::kit
