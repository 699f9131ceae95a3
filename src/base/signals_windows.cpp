// The ending signals on Windows: the console's control events, the cleanup
// they do, and children tied to their parent by a job object.
//
// PLATFORM: Windows (mingw-w64).
// LIMITATIONS: Windows has no signals between processes; a console's events
//   stand for them: Ctrl+C is SIGINT, Ctrl+Break SIGQUIT, the console window
//   closed SIGHUP, a log-off or shutdown SIGTERM. A program ended by one
//   exits with 128 + its number (130 for Ctrl+C), the code a shell shows on
//   Linux. TerminateProcess, like SIGKILL, cannot be caught; the children
//   end with the job then.
// DEPENDENCIES: Windows' kernel32.
//
// Windows runs a console's handler on a thread of its own, so the cleanup
// here may do anything a thread may; while a StopBySignal lives the handler
// only sets stop_requested(), as on POSIX.
#include "base/signals.hpp"

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include <io.h>
#include <windows.h>

#include "base/windows_text.hpp"

namespace intro::base {
namespace {

enum SlotState : int { kFree, kFilling, kLive };
enum class Kind : int { file, folder, child, hook };

struct Slot {
  std::atomic<int> state{kFree};
  Kind kind = Kind::file;
  pid_t pid = -1;
  void (*hook)() = nullptr;
  std::string path;
};

Slot g_slots[kMaxCleanups];
std::atomic<int> g_signal{0};
std::atomic<std::int64_t> g_first_ns{0};
std::atomic<int> g_deferring{0};
std::atomic<int> g_cleaned{0};
std::atomic<bool> g_installed{false};
// Held (shared) by HoldSignals, taken (exclusive) by the ending: a signal
// waits for the steps that must not be split.
SRWLOCK g_hold = SRWLOCK_INIT;

// The children's job: every child is in it, and the job ends them all when
// its last handle, this process's, is closed, however this process ends.
HANDLE g_job = nullptr;
std::mutex g_children_mutex;
std::map<pid_t, HANDLE> g_children;

std::atomic<std::int64_t> g_patience_ns{1'000'000'000};

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void clean_up() {
  if (g_cleaned.exchange(1) != 0) return;
  for (const Kind kind : {Kind::hook, Kind::child, Kind::file, Kind::folder}) {
    for (Slot& slot : g_slots) {
      if (slot.state.load() != kLive || slot.kind != kind) continue;
      std::error_code ignored;
      switch (kind) {
        case Kind::hook: slot.hook(); break;
        case Kind::child:
          if (HANDLE p = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(slot.pid))) {
            ::TerminateProcess(p, 128 + SIGTERM);
            ::CloseHandle(p);
          }
          break;
        case Kind::file: ::DeleteFileW(to_utf16(slot.path).c_str()); break;
        case Kind::folder: std::filesystem::remove_all(std::filesystem::path(to_utf16(slot.path)), ignored); break;
      }
    }
  }
}

int signal_of(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: return SIGINT;
    case CTRL_BREAK_EVENT: return SIGQUIT;
    case CTRL_CLOSE_EVENT: return SIGHUP;
    default: return SIGTERM;  // log-off, shutdown
  }
}

BOOL WINAPI on_console_event(DWORD event) {
  const int signal = signal_of(event);
  int none = 0;
  if (g_signal.compare_exchange_strong(none, signal)) g_first_ns.store(now_ns());
  // A closed console ends the process once this returns: no time to wait.
  if (event != CTRL_CLOSE_EVENT && g_deferring.load() > 0 && now_ns() - g_first_ns.load() < g_patience_ns.load()) {
    return TRUE;
  }
  end_by_signal(signal);
}

int claim(Kind kind, const std::string& path, pid_t pid, void (*hook)()) {
  for (int i = 0; i < kMaxCleanups; ++i) {
    int free = kFree;
    if (!g_slots[i].state.compare_exchange_strong(free, kFilling)) continue;
    Slot& slot = g_slots[i];
    slot.kind = kind;
    slot.pid = pid;
    slot.hook = hook;
    slot.path = path;
    slot.state.store(kLive);
    return i;
  }
  return -1;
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

}  // namespace

void install_signal_handlers() {
  if (g_installed.exchange(true)) return;
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

int stop_requested() { return g_signal.load(std::memory_order_relaxed); }

void set_signal_patience(std::chrono::nanoseconds patience) { g_patience_ns.store(patience.count()); }

StopBySignal::StopBySignal() {
  install_signal_handlers();
  g_deferring.fetch_add(1);
}

StopBySignal::~StopBySignal() { g_deferring.fetch_sub(1); }

HoldSignals::HoldSignals() : before_() { ::AcquireSRWLockShared(&g_hold); }

HoldSignals::~HoldSignals() { ::ReleaseSRWLockShared(&g_hold); }

void end_by_signal(int signal) {
  ::AcquireSRWLockExclusive(&g_hold);
  clean_up();
  std::fflush(stdout);
  ::ExitProcess(static_cast<UINT>(128 + signal));
}

SignalCleanup SignalCleanup::remove_file(const std::string& path) { return SignalCleanup(claim(Kind::file, path, -1, nullptr)); }

SignalCleanup SignalCleanup::remove_folder(const std::string& path) {
  return SignalCleanup(claim(Kind::folder, path, -1, nullptr));
}

SignalCleanup SignalCleanup::stop_child(pid_t pid) { return SignalCleanup(claim(Kind::child, {}, pid, nullptr)); }

SignalCleanup SignalCleanup::call(void (*hook)()) { return SignalCleanup(claim(Kind::hook, {}, -1, hook)); }

SignalCleanup& SignalCleanup::operator=(SignalCleanup&& other) noexcept {
  if (this != &other) {
    release();
    slot_ = other.slot_;
    other.slot_ = -1;
  }
  return *this;
}

void SignalCleanup::release() {
  if (slot_ >= 0) g_slots[slot_].state.store(kFree);
  slot_ = -1;
}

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
  // Only the two handles asked for are inherited, each where it is asked.
  STARTUPINFOEXW start{};
  start.StartupInfo.cb = sizeof start;
  start.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  const auto handle_of = [](int fd, DWORD standard) {
    HANDLE h = fd >= 0 ? reinterpret_cast<HANDLE>(::_get_osfhandle(fd)) : ::GetStdHandle(standard);
    HANDLE inheritable = nullptr;
    if (h != nullptr && h != INVALID_HANDLE_VALUE) {
      ::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &inheritable, 0, TRUE, DUPLICATE_SAME_ACCESS);
    }
    return inheritable;
  };
  HANDLE handles[3] = {handle_of(in, STD_INPUT_HANDLE), handle_of(out, STD_OUTPUT_HANDLE),
                       handle_of(err, STD_ERROR_HANDLE)};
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
  std::string attributes(size, '\0');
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

}  // namespace intro::base
