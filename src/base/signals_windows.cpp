// The ending signals on Windows: the console's control events and the
// cleanup they do (children are started in child_process_windows.cpp).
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
  restore_console();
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

}  // namespace intro::base
