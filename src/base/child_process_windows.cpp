// Children on Windows: started in a job object that ends them with this
// program, waited for through their process handles, ended in order by
// closing their windows; pipes, scratch files and programs on PATH.
//
// PLATFORM: Windows (mingw-w64).
// LIMITATIONS: a child is asked to end by WM_CLOSE to its top-level windows
//   (what their close box sends); one without a window is ended by
//   TerminateProcess once the grace is over. Windows has no signals: a
//   ChildEnd holds the exit code only.
// DEPENDENCIES: Windows' kernel32 and user32, the C runtime's descriptors.
//
// A child's process handle is kept from spawn_child until it has been
// waited for, so its pid names it and no other process until then.
#include "base/child_process.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "base/signals.hpp"
#include "base/windows_text.hpp"

namespace intro::base {
namespace {

// The children's job: every child is in it, and the job ends them all when
// its last handle, this process's, is closed, however this process ends.
HANDLE g_job = nullptr;
std::mutex g_children_mutex;
std::map<pid_t, HANDLE> g_children;

HANDLE handle_of(pid_t pid) {
  const std::lock_guard lock(g_children_mutex);
  const auto it = g_children.find(pid);
  return it == g_children.end() ? nullptr : it->second;
}

// How the child ended, once it has; its handle is let go then.
ChildEnd ended(pid_t pid, HANDLE process) {
  DWORD code = 0;
  ::GetExitCodeProcess(process, &code);
  ::CloseHandle(process);
  const std::lock_guard lock(g_children_mutex);
  g_children.erase(pid);
  return ChildEnd{static_cast<int>(code), 0};
}

// One argument as the C runtime's command-line parser reads it back.
std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

BOOL CALLBACK close_window_of(HWND window, LPARAM pid) {
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner == static_cast<DWORD>(pid) && ::IsWindowVisible(window)) ::PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}

bool is_program(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

}  // namespace

pid_t spawn_child(const std::vector<std::string>& argv, int in, int out, std::string& error, int err) {
  if (argv.empty()) {
    error = "nothing to run";
    return -1;
  }
  std::wstring line;
  for (const std::string& a : argv) line += (line.empty() ? L"" : L" ") + quoted(to_utf16(a));
  {
    const std::lock_guard lock(g_children_mutex);
    if (g_job == nullptr) {
      g_job = ::CreateJobObjectW(nullptr, nullptr);
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      if (g_job != nullptr) ::SetInformationJobObject(g_job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
  }
  // Only the handles asked for are inherited, each where it is asked.
  STARTUPINFOEXW start{};
  start.StartupInfo.cb = sizeof start;
  start.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  const auto inheritable_handle = [](int fd, DWORD standard) {
    HANDLE h = fd >= 0 ? reinterpret_cast<HANDLE>(::_get_osfhandle(fd)) : ::GetStdHandle(standard);
    HANDLE inheritable = nullptr;
    if (h != nullptr && h != INVALID_HANDLE_VALUE) {
      ::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &inheritable, 0, TRUE, DUPLICATE_SAME_ACCESS);
    }
    return inheritable;
  };
  HANDLE handles[3] = {inheritable_handle(in, STD_INPUT_HANDLE), inheritable_handle(out, STD_OUTPUT_HANDLE),
                       inheritable_handle(err, STD_ERROR_HANDLE)};
  start.StartupInfo.hStdInput = handles[0];
  start.StartupInfo.hStdOutput = handles[1];
  start.StartupInfo.hStdError = handles[2];
  HANDLE list[3];
  DWORD listed = 0;
  for (HANDLE h : handles) {
    if (h != nullptr) list[listed++] = h;
  }
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> attributes(size);
  start.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  ::InitializeProcThreadAttributeList(start.lpAttributeList, 1, 0, &size);
  if (listed > 0) {
    ::UpdateProcThreadAttribute(start.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, list,
                                listed * sizeof(HANDLE), nullptr, nullptr);
  }
  PROCESS_INFORMATION process{};
  const BOOL started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, listed > 0,
                                        EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED, nullptr, nullptr,
                                        &start.StartupInfo, &process);
  const DWORD why = ::GetLastError();
  ::DeleteProcThreadAttributeList(start.lpAttributeList);
  for (HANDLE h : handles) {
    if (h != nullptr) ::CloseHandle(h);
  }
  if (!started) {
    error = argv[0] + ": cannot run: " + windows_error_text(why);
    return -1;
  }
  if (g_job != nullptr) ::AssignProcessToJobObject(g_job, process.hProcess);
  ::ResumeThread(process.hThread);
  ::CloseHandle(process.hThread);
  const auto pid = static_cast<pid_t>(process.dwProcessId);
  const std::lock_guard lock(g_children_mutex);
  g_children[pid] = process.hProcess;
  return pid;
}

std::string ChildEnd::text() const { return "exit code " + std::to_string(code); }

std::optional<ChildEnd> wait_child(pid_t pid, std::optional<std::chrono::milliseconds> bound) {
  HANDLE process = handle_of(pid);
  if (process == nullptr) return ChildEnd{127, 0};  // not a child of this program (any more)
  const DWORD ms = bound ? static_cast<DWORD>(std::clamp<std::int64_t>(bound->count(), 0, INFINITE - 1)) : INFINITE;
  if (::WaitForSingleObject(process, ms) != WAIT_OBJECT_0) return std::nullopt;
  return ended(pid, process);
}

ChildEnd stop_child(pid_t pid, std::chrono::milliseconds grace) {
  HANDLE process = handle_of(pid);
  if (process == nullptr) return ChildEnd{127, 0};
  ::EnumWindows(&close_window_of, static_cast<LPARAM>(pid));
  if (std::optional<ChildEnd> end = wait_child(pid, grace)) return *end;
  ::TerminateProcess(process, 128 + SIGTERM);
  ::WaitForSingleObject(process, INFINITE);
  return ended(pid, process);
}

bool make_pipe(int ends[2], std::string& error) {
  if (::_pipe(ends, 1 << 16, _O_BINARY | _O_NOINHERIT) == 0) return true;
  error = "cannot make a pipe: " + windows_error_text(::GetLastError());
  return false;
}

ScratchFile::ScratchFile() {
  wchar_t dir[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  if (::GetTempPathW(MAX_PATH + 1, dir) == 0 || ::GetTempFileNameW(dir, L"ikt", 0, name) == 0) return;
  // Made by GetTempFileName; gone once the last handle to it, a child's too, is closed.
  HANDLE h = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    ::DeleteFileW(name);
    return;
  }
  fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY | _O_NOINHERIT);
  if (fd_ < 0) ::CloseHandle(h);
}

ScratchFile::~ScratchFile() {
  if (fd_ >= 0) ::_close(fd_);
}

std::string ScratchFile::tail(std::size_t most) const {
  if (fd_ < 0) return {};
  const long long size = ::_lseeki64(fd_, 0, SEEK_END);
  if (size <= 0) return {};
  const std::size_t n = std::min(static_cast<std::size_t>(size), most);
  ::_lseeki64(fd_, size - static_cast<long long>(n), SEEK_SET);
  std::string text(n, '\0');
  return ::_read(fd_, text.data(), static_cast<unsigned>(n)) == static_cast<int>(n) ? text : std::string();
}

std::optional<std::filesystem::path> find_program(const std::string& name) {
  std::filesystem::path file(name);
  if (!file.has_extension()) file += ".exe";
  if (file.has_parent_path()) return is_program(file) ? std::optional<std::filesystem::path>(file) : std::nullopt;
  if (const std::optional<std::filesystem::path> self = this_program()) {
    if (const std::filesystem::path beside = self->parent_path() / file; is_program(beside)) return beside;
  }
  const wchar_t* path = ::_wgetenv(L"PATH");
  if (path == nullptr) return std::nullopt;
  const std::wstring dirs = path;
  std::size_t from = 0;
  while (from < dirs.size()) {
    const std::size_t to = std::min(dirs.find(L';', from), dirs.size());
    std::wstring dir = dirs.substr(from, to - from);
    // cmd takes a folder written in quotes, as Windows writes one with a ';' in it.
    dir.erase(std::remove(dir.begin(), dir.end(), L'"'), dir.end());
    if (!dir.empty()) {
      if (const std::filesystem::path candidate = std::filesystem::path(dir) / file; is_program(candidate)) {
        return candidate;
      }
    }
    from = to + 1;
  }
  return std::nullopt;
}

std::string program_missing(const std::string& name, const std::string&) {
  const std::optional<std::filesystem::path> self = this_program();
  const std::string beside = self ? to_utf8(self->filename().native()) : std::string("this program");
  return name + ".exe, which is neither beside " + beside + " nor on PATH; put a Windows build of it there";
}

std::optional<std::filesystem::path> this_program() {
  std::wstring name(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) return std::nullopt;
    if (n < name.size()) {
      name.resize(n);
      return std::filesystem::path(name);
    }
    name.resize(name.size() * 2);
  }
}

}  // namespace intro::base
