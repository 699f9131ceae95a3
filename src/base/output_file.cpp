// Output files written through a temporary file beside the destination.
#include "base/output_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace intro::base {

AtomicOutput::AtomicOutput(std::filesystem::path path) : path_(std::move(path)) {
  const std::filesystem::path dir = path_.has_parent_path() ? path_.parent_path() : std::filesystem::path(".");
  std::string name = ".";
  name += path_.filename().string();
  name += ".XXXXXX";
  temp_ = (dir / name).string();
  const int fd = ::mkstemp(temp_.data());
  if (fd < 0) {
    error_ = path_.string() + ": cannot write in " + dir.string() + ": " + std::strerror(errno);
    temp_.clear();
    return;
  }
  ::fchmod(fd, 0644);
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    error_ = path_.string() + ": " + std::strerror(errno);
    ::close(fd);
  }
}

AtomicOutput::~AtomicOutput() {
  if (file_ != nullptr) std::fclose(file_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

bool AtomicOutput::commit() {
  if (file_ == nullptr) {
    if (error_.empty()) error_ = path_.string() + ": not open";
    return false;
  }
  const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
  const int saved = errno;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!flushed || !closed) {
    error_ = path_.string() + ": write failed: " + std::strerror(flushed ? errno : saved);
    return false;
  }
  if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
    error_ = path_.string() + ": cannot replace: " + std::strerror(errno);
    return false;
  }
  temp_.clear();
  return true;
}

std::string write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  AtomicOutput out(path);
  if (out.file() == nullptr) return out.error();
  if (std::fwrite(bytes.data(), 1, bytes.size(), out.file()) != bytes.size()) {
    return path.string() + ": write failed: " + std::strerror(errno);
  }
  if (!out.commit()) return out.error();
  return {};
}

}  // namespace intro::base
