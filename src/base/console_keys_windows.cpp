// ConsoleKeys on Windows: the console without line input or echo while one
// lives, its key presses read as they come; a pipe or a file read by a
// thread of its own.
#include "base/console_keys.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include <windows.h>

namespace intro::base {
namespace {

DWORD g_saved_mode = 0;

HANDLE standard_input() { return ::GetStdHandle(STD_INPUT_HANDLE); }

// A key that only changes the others is no key.
bool is_a_key(const KEY_EVENT_RECORD& k) {
  if (!k.bKeyDown) return false;
  switch (k.wVirtualKeyCode) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL: return false;
    default: return true;
  }
}

// Standard input that is no console: an anonymous pipe cannot be waited
// for, so a thread reads it and counts its bytes until its end. Started
// once, by the first ConsoleKeys; it lives as long as the program.
struct Reader {
  std::mutex mutex;
  std::condition_variable came;
  std::uint64_t pending = 0;  // bytes read that no wait has taken yet
  bool ended = false;

  static Reader& get() {
    static Reader* reader = [] {
      auto* r = new Reader;  // never freed: its thread may be in its read as the program ends
      std::thread([r] {
        char bytes[64];
        DWORD n = 0;
        while (::ReadFile(standard_input(), bytes, sizeof bytes, &n, nullptr) && n > 0) {
          const std::lock_guard lock(r->mutex);
          r->pending += n;
          r->came.notify_all();
        }
        const std::lock_guard lock(r->mutex);
        r->ended = true;
        r->came.notify_all();
      }).detach();
      return r;
    }();
    return *reader;
  }
};

}  // namespace

ConsoleKeys::ConsoleKeys() {
  HANDLE in = standard_input();
  if (in == nullptr || in == INVALID_HANDLE_VALUE) {
    open_ = false;
    return;
  }
  if (!::GetConsoleMode(in, &g_saved_mode)) {
    Reader::get();
    return;
  }
  // Ctrl+C stays the console's event (ENABLE_PROCESSED_INPUT), and so a signal.
  on_signal_ = SignalCleanup::call(&restore);
  ::SetConsoleMode(in, (g_saved_mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) | ENABLE_PROCESSED_INPUT);
  ::FlushConsoleInputBuffer(in);
  set_ = true;
}

ConsoleKeys::~ConsoleKeys() {
  if (set_) restore();
}

bool ConsoleKeys::wait(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  if (!open_) {
    std::this_thread::sleep_until(until);
    return false;
  }
  if (!set_) {
    Reader& r = Reader::get();
    std::unique_lock lock(r.mutex);
    r.came.wait_until(lock, until, [&r] { return r.pending > 0 || r.ended; });
    if (r.pending > 0) {
      r.pending = 0;
      return true;
    }
    if (r.ended) {
      open_ = false;  // its end: no more keys
      lock.unlock();
      std::this_thread::sleep_until(until);
    }
    return false;
  }
  HANDLE in = standard_input();
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (::WaitForSingleObject(in, static_cast<DWORD>(std::max<std::int64_t>(0, left.count()))) != WAIT_OBJECT_0) {
      return false;
    }
    INPUT_RECORD records[16];
    DWORD n = 0;
    if (!::ReadConsoleInputW(in, records, 16, &n)) return false;
    for (DWORD i = 0; i < n; ++i) {
      if (records[i].EventType == KEY_EVENT && is_a_key(records[i].Event.KeyEvent)) return true;
    }
    if (std::chrono::steady_clock::now() >= until) return false;
  }
}

void ConsoleKeys::restore() { ::SetConsoleMode(standard_input(), g_saved_mode); }

}  // namespace intro::base
