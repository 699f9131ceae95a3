// Output files on Windows: replaced through a temporary file, or written
// straight through, by the same rules as on POSIX.
//
// PLATFORM: Windows (mingw-w64).
// LIMITATIONS: Windows has no permission bits to carry over; a file marked
//   read-only is the write-protected one. Devices are NUL, CON and names
//   under \\.\ (named pipes among them), written straight through.
// DEPENDENCIES: Windows' kernel32, the C runtime's descriptors.
//
// Names are UTF-8 (the programs' code page, their manifest says so) and
// become UTF-16 at each call into Windows. The temporary file is made with
// CREATE_NEW beside its target, flushed with FlushFileBuffers and moved
// over the target by MoveFileExW with MOVEFILE_REPLACE_EXISTING and
// MOVEFILE_WRITE_THROUGH, which replaces it in one step on NTFS.
#include "base/output_file.hpp"
#include "base/output_file_steps.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "base/windows_text.hpp"

namespace intro::base {
namespace {

namespace fs = std::filesystem;

// Bounds the walk in find_destination: a chain of 40 links is still followed to its end, while a
// longer one, or links that form a circle, ends as a failure.
constexpr int kMaxLinks = 40;

fs::path native(const std::string& utf8) { return fs::path(to_utf16(utf8)); }
std::string utf8(const fs::path& p) { return to_utf8(p.native()); }

std::string parent_of(const std::string& path) {
  const fs::path p = native(path);
  // "out.bin" has no parent and gives ".", while "C:out.bin" has only the drive as its parent and
  // gives "C:.", that drive's current folder rather than its root.
  return p.has_parent_path() && p.parent_path() != p.root_name() ? utf8(p.parent_path()) : utf8(p.root_name() / ".");
}

// A device by its name: NUL, CON, COM1 ..., or anything under \\.\ or \\?\ that
// is not a drive's path.
bool is_device(const std::string& name) {
  std::string upper;
  for (const char c : fs::path(name).filename().string()) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The name is cut at its first dot because Windows takes a device name with an extension for the
  // device too: "logs\nul.txt" becomes "NUL" and matches.
  if (const auto dot = upper.find('.'); dot != std::string::npos) upper.resize(dot);
  static const char* const kDevices[] = {"NUL", "CON", "PRN", "AUX", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2"};
  if (std::any_of(std::begin(kDevices), std::end(kDevices), [&](const char* d) { return upper == d; })) return true;
  return name.rfind("\\\\.\\", 0) == 0 || name.rfind("//./", 0) == 0;
}

struct Destination {
  enum class Kind { missing, regular, directory, stream, failed };
  // Starts as failed, so a return that sets only `error`, or running out of hops, already reports
  // a failure.
  Kind kind = Kind::failed;
  std::string path;
  DWORD error = 0;
};

// Follows links by hand so that the file at the end is replaced and the link itself stays. A link
// to nothing yields `missing` with the path it points to, and the output is created there.
Destination find_destination(const std::string& name) {
  Destination d;
  d.path = name;
  if (is_device(name)) {
    d.kind = Destination::Kind::stream;
    return d;
  }
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(native(d.path), ec);
    // Not found is told apart from other errors by the type, since a missing target is a normal
    // case that leads to a new file.
    if (ec || st.type() == fs::file_type::not_found) {
      d.kind = st.type() == fs::file_type::not_found ? Destination::Kind::missing : Destination::Kind::failed;
      d.error = static_cast<DWORD>(ec.value());
      return d;
    }
    if (st.type() == fs::file_type::symlink) {
      const fs::path to = fs::read_symlink(native(d.path), ec);
      if (ec) {
        d.error = static_cast<DWORD>(ec.value());
        return d;
      }
      // A relative link counts from the folder that holds the link, not from the current one:
      // "a\link" pointing to "b.bin" leads to "a\b.bin".
      d.path = utf8(to.is_absolute() ? to : native(parent_of(d.path)) / to);
      continue;
    }
    d.kind = st.type() == fs::file_type::regular     ? Destination::Kind::regular
             : st.type() == fs::file_type::directory ? Destination::Kind::directory
                                                     : Destination::Kind::stream;
    return d;
  }
  d.error = ERROR_CANT_RESOLVE_FILENAME;
  return d;
}

// `pattern` (temporary_pattern's) in `dir` with its six X filled until
// `make` takes the name (true) or fails for another reason than the name
// being taken. The name made, or empty with `why` set.
template <typename Make>
std::string make_unique_name(const std::string& dir, const std::string& pattern, DWORD& why, Make make) {
  // `make` must create the name itself and fail if it is taken, leaving the reason in
  // GetLastError. Checking first and creating later would let another process take the name in
  // between.
  std::random_device entropy;
  std::mt19937 pick(entropy());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = pattern;
    // The pattern has to end in its six X, as only the last six characters are overwritten.
    for (std::size_t i = name.size() - 6; i < name.size(); ++i) {
      name[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[pick() % 36];
    }
    const std::string path = utf8(native(dir) / native(name));
    if (make(to_utf16(path))) return path;
    why = ::GetLastError();
    // Only a taken name is worth another try. After 100 taken names the result is empty too, with
    // `why` still saying that the name exists.
    if (why != ERROR_FILE_EXISTS && why != ERROR_ALREADY_EXISTS) break;
  }
  return {};
}

// The C runtime's errno for a Windows error where one fits.
int errno_of(DWORD error) {
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    default: return EIO;
  }
}

}  // namespace

// Leaves either an open `file_` or a text in `error_`; callers have to test file() since nothing
// is thrown here for a failed open.
OutputFile::OutputFile(std::string name, OutputRules rules) : name_(std::move(name)) {
  if (name_ == "-") {
    // Text still buffered in stdout goes out first, because the duplicate descriptor gets its own
    // buffer and would otherwise overtake it.
    std::fflush(stdout);
    open_stream("standard output", ::_fileno(stdout), rules);
  } else {
    const Destination d = find_destination(name_);
    switch (d.kind) {
      case Destination::Kind::missing: open_temp(d.path, false); break;
      case Destination::Kind::regular: open_temp(d.path, true); break;
      case Destination::Kind::directory: error_ = name_ + ": is a directory"; break;
      case Destination::Kind::stream: open_stream(d.path, -1, rules); break;
      case Destination::Kind::failed: error_ = name_ + ": " + windows_error_text(d.error); break;
    }
  }
  if (fd_ < 0) return;
  // From here `file_` owns the descriptor, and fclose closes both. If this fails, `fd_` is still
  // set and the destructor closes it.
  file_ = ::_fdopen(fd_, "wb");
  if (file_ == nullptr) {
    error_ = name_ + ": " + std::strerror(errno);
    return;
  }
  std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
}

bool OutputFile::open_stream(const std::string& path, int dup_of, const OutputRules& rules) {
  // For "-" the messages say "standard output", passed in as `path`; otherwise they show the name
  // as the caller gave it, not the one links led to.
  const std::string& shown = dup_of >= 0 && name_ == "-" ? path : name_;
  if (rules.needs_seek != nullptr) {
    error_ = shown + ": " + rules.needs_seek;
    return false;
  }
  int fd = -1;
  if (dup_of >= 0) {
    // A duplicate, so that closing this output leaves the program's own stdout open.
    fd = ::_dup(dup_of);
  } else {
    HANDLE h = ::CreateFileW(to_utf16(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      error_ = shown + ": " + windows_error_text(::GetLastError());
      return false;
    }
    // On success the descriptor owns the handle and closes it; on failure the handle is still ours
    // to close.
    fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) ::CloseHandle(h);
  }
  if (fd < 0) {
    error_ = shown + ": " + std::strerror(errno);
    return false;
  }
  ::_setmode(fd, _O_BINARY);
  if (rules.binary && ::_isatty(fd)) {
    ::_close(fd);
    error_ = shown + ": is a terminal, and this output is binary; send it to a file or a pipe";
    return false;
  }
  fd_ = fd;
  target_ = path;
  // `temp_` stays empty for a stream, so commit() has nothing to move and the destructor nothing
  // to delete.
  streamed_ = true;
  return true;
}

bool OutputFile::open_temp(const std::string& target, bool exists) {
  if (exists) {
    // Tested before any byte is written, so a protected target is refused at the start and not
    // after the whole output has been produced.
    const DWORD attributes = ::GetFileAttributesW(to_utf16(target).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      error_ = name_ + ": is write-protected, so it is not replaced; make it writable first to replace it";
      return false;
    }
  }
  // The temporary file lies in the target's own folder, hence on the same volume, so commit() can
  // rename it instead of copying.
  const std::string dir = parent_of(target);
  HANDLE h = INVALID_HANDLE_VALUE;
  DWORD why = 0;
  std::string temp = make_unique_name(dir, temporary_pattern(utf8(native(target).filename())), why,
                                      [&h](const std::wstring& name) {
                                        // CREATE_NEW fails on an existing name, which makes the
                                        // name ours in one step. Share mode 0 keeps others from
                                        // opening the file until it is closed.
                                        h = ::CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                                          FILE_ATTRIBUTE_NORMAL, nullptr);
                                        return h != INVALID_HANDLE_VALUE;
                                      });
  if (h == INVALID_HANDLE_VALUE) {
    error_ = errno_of(why) == ENOSPC ? write_error(name_, dir, ENOSPC)
                                     : name_ + ": cannot write in " + dir + ": " + windows_error_text(why);
    return false;
  }
  fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd_ < 0) {
    ::CloseHandle(h);
    ::DeleteFileW(to_utf16(temp).c_str());
    error_ = name_ + ": " + std::strerror(errno);
    return false;
  }
  // Set only once the file is open: from here the destructor deletes the temporary file unless
  // commit() has moved it, and `on_signal_` covers an end by signal.
  temp_ = std::move(temp);
  target_ = target;
  on_signal_ = SignalCleanup::remove_file(temp_);
  return true;
}

OutputFile::~OutputFile() {
  // The file is closed before it is deleted, as it was opened without sharing and Windows would
  // refuse to delete it while open.
  if (file_ != nullptr) std::fclose(file_);
  else if (fd_ >= 0) ::_close(fd_);
  if (!temp_.empty()) ::DeleteFileW(to_utf16(temp_).c_str());
}

ssize_t OutputFile::cookie_write(void*, const char*, std::size_t) { return -1; }  // POSIX's stdio only

std::string OutputFile::write_error(const std::string& name, const fs::path& where, int error) {
  if (error == ENOSPC) {
    std::error_code ec;
    const fs::path at = fs::absolute(where, ec);
    // Names the drive that is full: a relative `where` is made absolute first, so "out" on drive C
    // gives "C:\".
    return name + ": no space left on " + (ec ? where.string() : utf8(at.root_path()));
  }
  return name + ": write failed: " + std::strerror(error);
}

bool OutputFile::fail_write(int error) {
  // The first error is kept, since later ones usually follow from it. The result is false in each
  // case, so callers can return it directly.
  if (error_.empty()) {
    const fs::path where = native(streamed() ? target_ : parent_of(target_));
    error_ = write_error(name_ == "-" ? "standard output" : name_, where, error != 0 ? error : EIO);
  }
  return false;
}

bool OutputFile::write(std::span<const std::uint8_t> bytes) {
  if (file_ == nullptr) return false;
  // Cleared so that an old errno is not taken for this failure. If fwrite falls short and sets
  // none, a full disk is assumed.
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    if (write_errno_ == 0) write_errno_ = errno != 0 ? errno : ENOSPC;
    return fail_write(write_errno_);
  }
  return true;
}

bool OutputFile::close() {
  // A second call does no work and repeats the first outcome. commit_together relies on this: it
  // closes all outputs first, and commit() then calls close() again.
  if (closed_) return error_.empty();
  if (file_ == nullptr) {
    if (error_.empty()) error_ = name_ + ": not open";
    return false;
  }
  closed_ = true;
  errno = 0;
  // ferror also catches a write that failed earlier, even if its caller ignored the result;
  // `write_errno_` then still holds the cause.
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  if (!ok) fail_write(write_errno_ != 0 ? write_errno_ : errno);
  // Comes after fflush, which hands the C buffer to Windows, and before fclose, which ends the
  // handle. Streams are left out, as they need not be files on a disk.
  if (ok && !streamed() && !::FlushFileBuffers(reinterpret_cast<HANDLE>(::_get_osfhandle(fd_)))) {
    ok = fail_write(errno_of(::GetLastError()));
  }
  if (std::fclose(file_) != 0 && ok && !streamed()) ok = fail_write(errno);
  file_ = nullptr;
  fd_ = -1;
  return ok;
}

bool OutputFile::commit() {
  // Closing first puts the full contents on the disk before the target changes, and ends the
  // unshared handle that would block the move.
  if (!close()) return false;
  // Empty for a stream and after an earlier successful commit; both count as done.
  if (temp_.empty()) return true;
  // Moved and no longer the signal's to remove in one step; and not at all
  // once a signal has asked a program that stops in order to stop.
  const HoldSignals hold;
  // `temp_` is kept on this path and when the move fails, so the destructor still deletes the file
  // and the old target stays as it was.
  if (stop_requested() != 0) {
    error_ = name_ + ": interrupted; not written";
    return false;
  }
  if (!::MoveFileExW(to_utf16(temp_).c_str(), to_utf16(target_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error_ = name_ + ": cannot replace " + (target_ == name_ ? std::string("it") : target_) + ": " +
             windows_error_text(::GetLastError());
    return false;
  }
  // The temporary name no longer exists, so neither the destructor nor the signal cleanup may act
  // on it any more.
  temp_.clear();
  on_signal_.release();
  return true;
}

// Gives the path reached even when the walk fails, without reporting the error; a device name
// comes back as it is.
fs::path follow_links(const fs::path& name) { return native(find_destination(utf8(name)).path); }

namespace output_steps {

Found look_at(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(to_utf16(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {};
  // GetFileAttributesW describes a link itself, so a link shows as a reparse point and is not
  // regular. commit_together makes no second name for it.
  return {true, (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0};
}

std::string second_name(const std::string& path) {
  DWORD why = 0;
  const std::wstring target = to_utf16(path);
  // A hard link keeps the old contents reachable after the target name is replaced, without
  // copying them: "out.bin" may get ".out.bin~.k3x9ab". Where links cannot be made, the error ends
  // the search and the result is empty.
  return make_unique_name(parent_of(path), temporary_pattern(utf8(native(path).filename()), "~"), why,
                          [&target](const std::wstring& name) {
                            return ::CreateHardLinkW(name.c_str(), target.c_str(), nullptr) != FALSE;
                          });
}

void put_back(const std::string& from, const std::string& to) {
  ::MoveFileExW(to_utf16(from).c_str(), to_utf16(to).c_str(), MOVEFILE_REPLACE_EXISTING);
}

void remove(const std::string& path) { ::DeleteFileW(to_utf16(path).c_str()); }

}  // namespace output_steps

}  // namespace intro::base
