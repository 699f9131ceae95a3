// The Win32 window player: a window, a DIB section and GDI around the simulated PC.
#include "platform/win32/window_player.hpp"

#include <cstdio>
#include <memory>
#include <vector>

#include <windows.h>

#include "base/cp437.hpp"
#include "base/signals.hpp"
#include "platform/bios_keyboard/bios_keyboard.hpp"
#include "platform/picture/screen_layout.hpp"
#include "platform/picture/sharp_picture.hpp"
#include "platform/picture/text_mode.hpp"
#include "platform/realtime/present_log.hpp"
#include "platform/realtime/steady_clock_sink.hpp"
#include "platform/sim/headless.hpp"
#include "platform/win32/scan_codes.hpp"
#include "platform/win32/wave_out_music.hpp"
#include "transitions/exit_length.hpp"

namespace intro::platform::win32 {
namespace {

namespace pic = picture;

constexpr std::uint16_t kClickKey = 0x3920;  // Space, as the page types for a tap
constexpr const wchar_t* kClassName = L"intro window";
constexpr UINT_PTR kShowTimer = 1;  // while the window is dragged or sized: the show's turn

// What the window's procedure saw, for the player's loop to take.
struct Input {
  enum class Kind { key, close } kind = Kind::key;
  std::uint16_t code = 0;  // Kind::key: the BIOS keystroke
};

// The window and its messages. While a person drags or sizes the window,
// Windows runs a message loop of its own inside DispatchMessage until the
// button is let go, and a program that runs its show between messages
// stops there. So the messages are taken on a fiber of their own: pump()
// switches to it, and it switches back once no message waits; in the drag's
// loop a timer (WM_ENTERSIZEMOVE to WM_EXITSIZEMOVE) switches back on each
// tick, the show runs its next refresh, and its next pump() goes on inside
// the loop. Everything stays on one thread; the show never waits for the drag.
class Window {
 public:
  ~Window() { close(); }

  bool open(int width, int height, std::string& why) {
    if (!start_fibers(why)) return false;
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = &Window::procedure;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
    wc.lpszClassName = kClassName;
    ::RegisterClassExW(&wc);
    const DWORD style = WS_OVERLAPPEDWINDOW;
    // In the screen's own pixels (the program is aware of each monitor's
    // DPI, program.manifest): as large as the system's scale makes others.
    const UINT dpi = ::GetDpiForSystem();
    RECT r{0, 0, ::MulDiv(width, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
           ::MulDiv(height, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
    ::AdjustWindowRectExForDpi(&r, style, FALSE, 0, dpi);
    hwnd_ = ::CreateWindowExW(0, kClassName, L"intro", style, CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left,
                              r.bottom - r.top, nullptr, nullptr, instance, this);
    if (hwnd_ == nullptr) {
      why = "CreateWindowEx failed (error " + std::to_string(::GetLastError()) + ")";
      return false;
    }
    dc_ = ::GetDC(hwnd_);
    memory_dc_ = ::CreateCompatibleDC(dc_);
    fit();
    ::ShowWindow(hwnd_, SW_SHOWNORMAL);
    ::UpdateWindow(hwnd_);
    return true;
  }

  void close() {
    if (hwnd_ != nullptr && moving_) {
      // Out of the drag's loop first, whose fiber would otherwise stay in it.
      ::SendMessageW(hwnd_, WM_CANCELMODE, 0, 0);
      std::vector<Input> ignored;
      for (int i = 0; i < 100 && moving_; ++i) pump(ignored);
    }
    close_window();
    stop_fibers();
  }

  void close_window() {
    if (hwnd_ == nullptr) return;
    if (memory_dc_ != nullptr) {
      if (old_bitmap_ != nullptr) ::SelectObject(memory_dc_, old_bitmap_);
      ::DeleteDC(memory_dc_);
    }
    if (dib_ != nullptr) ::DeleteObject(dib_);
    ::ReleaseDC(hwnd_, dc_);
    ::DestroyWindow(hwnd_);
    hwnd_ = nullptr;
    dib_ = nullptr;
    memory_dc_ = nullptr;
    old_bitmap_ = nullptr;
  }

  bool is_open() const { return hwnd_ != nullptr; }

  // Takes the window's messages; what they mean for the show goes to `input`.
  void pump(std::vector<Input>& input) {
    input_ = &input;
    in_messages_ = true;
    ::SwitchToFiber(messages_);
    in_messages_ = false;
    input_ = nullptr;
  }
  // Waits for the next message, at most `ms`, then takes them all.
  void wait(std::vector<Input>& input, DWORD ms) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, QS_ALLINPUT);
    pump(input);
  }

  // The DIB section the size of the client area, made again when that changed.
  // True when it was (every pixel must be drawn again).
  bool fit() {
    RECT client{};
    ::GetClientRect(hwnd_, &client);
    const int w = std::max<int>(1, client.right - client.left);
    const int h = std::max<int>(1, client.bottom - client.top);
    if (dib_ != nullptr && w == width_ && h == height_) return false;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;  // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = ::CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dib == nullptr) return false;
    HGDIOBJ previous = ::SelectObject(memory_dc_, dib);
    if (old_bitmap_ == nullptr) old_bitmap_ = previous;
    if (dib_ != nullptr) ::DeleteObject(dib_);
    dib_ = dib;
    pixels_ = static_cast<std::uint8_t*>(bits);
    width_ = w;
    height_ = h;
    std::fill_n(reinterpret_cast<std::uint32_t*>(pixels_), static_cast<std::size_t>(w) * h, 0xFF000000u);
    stale_ = true;
    return true;
  }

  // The DIB's pixels, once GDI is done with them.
  std::uint8_t* pixels() {
    ::GdiFlush();
    return pixels_;
  }
  int width() const { return width_; }
  int height() const { return height_; }
  int pitch() const { return width_ * 4; }
  bool stale() const { return stale_; }
  void mark_stale() { stale_ = true; }
  void blit(int x, int y, int w, int h) { ::BitBlt(dc_, x, y, w, h, memory_dc_, x, y, SRCCOPY); }
  void blit_all() {
    blit(0, 0, width_, height_);
    stale_ = false;
  }

  void toggle_fullscreen() {
    const LONG style = ::GetWindowLongW(hwnd_, GWL_STYLE);
    if (!fullscreen_) {
      MONITORINFO mi{};
      mi.cbSize = sizeof mi;
      if (!::GetWindowPlacement(hwnd_, &placement_) ||
          !::GetMonitorInfoW(::MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &mi)) {
        return;
      }
      ::SetWindowLongW(hwnd_, GWL_STYLE, style & ~WS_OVERLAPPEDWINDOW);
      const RECT& m = mi.rcMonitor;
      ::SetWindowPos(hwnd_, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
                     SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
      fullscreen_ = true;
    } else {
      ::SetWindowLongW(hwnd_, GWL_STYLE, style | WS_OVERLAPPEDWINDOW);
      ::SetWindowPlacement(hwnd_, &placement_);
      ::SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
      fullscreen_ = false;
    }
    stale_ = true;
  }

 private:
  // The player's thread becomes the show's fiber (it is no fiber before).
  bool start_fibers(std::string& why) {
    show_ = ::ConvertThreadToFiber(nullptr);
    messages_ = show_ != nullptr ? ::CreateFiber(64 << 10, &Window::message_loop, this) : nullptr;
    if (messages_ == nullptr) {
      why = "no fiber for the window's messages (error " + std::to_string(::GetLastError()) + ")";
      stop_fibers();
      return false;
    }
    return true;
  }

  void stop_fibers() {
    if (messages_ != nullptr) ::DeleteFiber(messages_);
    if (show_ != nullptr) ::ConvertFiberToThread();
    messages_ = show_ = nullptr;
  }

  // The messages' fiber: all the messages that wait, then the show's turn.
  static void CALLBACK message_loop(void* self) {
    auto* window = static_cast<Window*>(self);
    for (;;) {
      MSG m;
      while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&m);
      ::SwitchToFiber(window->show_);
    }
  }

  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    return self != nullptr ? self->handle(hwnd, message, w, l) : ::DefWindowProcW(hwnd, message, w, l);
  }

  void push(Input in) {
    if (input_ != nullptr) input_->push_back(in);
  }

  LRESULT handle(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
      case WM_CLOSE:
        push({Input::Kind::close, 0});
        return 0;  // the player closes the window itself, after the show
      case WM_ERASEBKGND: return 1;
      case WM_ENTERSIZEMOVE:
        moving_ = true;
        ::SetTimer(hwnd, kShowTimer, USER_TIMER_MINIMUM, nullptr);
        return 0;
      case WM_EXITSIZEMOVE:
        moving_ = false;
        ::KillTimer(hwnd, kShowTimer);
        return 0;
      case WM_TIMER:
        if (w != kShowTimer) break;
        if (in_messages_) ::SwitchToFiber(show_);
        return 0;
      case WM_DPICHANGED: {
        // Onto a monitor of another scale: the size Windows suggests for it.
        const RECT* r = reinterpret_cast<const RECT*>(l);
        ::SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_PAINT: {
        PAINTSTRUCT ps;
        ::BeginPaint(hwnd, &ps);
        if (memory_dc_ != nullptr) {
          const RECT& r = ps.rcPaint;
          ::BitBlt(ps.hdc, r.left, r.top, r.right - r.left, r.bottom - r.top, memory_dc_, r.left, r.top, SRCCOPY);
        }
        ::EndPaint(hwnd, &ps);
        return 0;
      }
      case WM_SETCURSOR:
        if (fullscreen_ && LOWORD(l) == HTCLIENT) {
          ::SetCursor(nullptr);
          return TRUE;
        }
        break;
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_MBUTTONDOWN: push({Input::Kind::key, kClickKey}); return 0;
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN: {
        const auto scan = static_cast<std::uint8_t>((l >> 16) & 0xFF);
        const bool extended = ((l >> 24) & 1) != 0;
        const bool repeat = ((l >> 30) & 1) != 0;
        const bool alt = (::GetKeyState(VK_MENU) & 0x8000) != 0;
        const std::optional<std::uint16_t> usage = usage_of_scan_code(scan, extended);
        if (w == VK_F4 && alt) {
          push({Input::Kind::close, 0});  // Alt+F4 closes, as everywhere on Windows
        } else if (usage && (*usage == bios::usage::kF11 || ((*usage == bios::usage::kEnter ||
                                                              *usage == bios::usage::kKeypadEnter) && alt))) {
          if (!repeat) toggle_fullscreen();
        } else if (usage) {
          bios::Modifiers mods;
          mods.shift = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
          mods.ctrl = (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
          mods.alt = alt;
          mods.caps_lock = (::GetKeyState(VK_CAPITAL) & 1) != 0;
          mods.num_lock = (::GetKeyState(VK_NUMLOCK) & 1) != 0;
          // Held keys repeat into the buffer as the keyboard's typematic does.
          if (const std::optional<std::uint16_t> code = bios::keystroke(*usage, mods)) push({Input::Kind::key, *code});
        }
        return 0;  // no menu for Alt or F10, no beep
      }
      case WM_SYSKEYUP:
      case WM_SYSCHAR: return 0;
      default: break;
    }
    return ::DefWindowProcW(hwnd, message, w, l);
  }

  HWND hwnd_ = nullptr;
  HDC dc_ = nullptr;
  HDC memory_dc_ = nullptr;
  HBITMAP dib_ = nullptr;
  HGDIOBJ old_bitmap_ = nullptr;
  std::uint8_t* pixels_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  bool stale_ = true;
  bool fullscreen_ = false;
  bool moving_ = false;       // in the drag's or the sizing's loop
  void* show_ = nullptr;      // the thread's fiber, which runs the show
  void* messages_ = nullptr;  // the messages' fiber
  bool in_messages_ = false;  // the messages' fiber runs (the show waits in pump())
  WINDOWPLACEMENT placement_ = [] {
    WINDOWPLACEMENT p{};
    p.length = sizeof p;
    return p;
  }();
  std::vector<Input>* input_ = nullptr;
};

// The window's picture: made at the size shown, only the changed areas sent.
class Presenter {
 public:
  explicit Presenter(Window& window) : window_(window) {}

  void present(const sim::Snapshot& s) {
    if (window_.fit() || layout_.width == 0) {
      layout_ = pic::fit_screen(window_.width(), window_.height(), true, 0);
      picture_.resize(layout_.width, layout_.height, layout_.intermediate_width, layout_.intermediate_height);
    }
    const pic::RowRange rows = picture_.update(s.screen, s.dac);
    if (rows.empty() && !window_.stale()) return;
    std::uint8_t* origin = window_.pixels() + static_cast<std::ptrdiff_t>(layout_.y) * window_.pitch() +
                           static_cast<std::ptrdiff_t>(layout_.x) * 4;
    if (window_.stale()) {
      picture_.write_rows({0, picture_.height()}, origin, window_.pitch());
      window_.blit_all();
      return;
    }
    picture_.write_changes(origin, window_.pitch());
    for (const pic::Area& a : picture_.changed_areas()) window_.blit(layout_.x + a.x, layout_.y + a.y, a.width, a.height);
  }

 private:
  Window& window_;
  pic::SharpPicture picture_;
  pic::ScreenLayout layout_;
};

// Watches the simulated display: presents, and feeds the keyboard.
class WindowSink final : public realtime::SteadyClockSink {
 public:
  WindowSink(sim::SimPc& pc, Window& window, realtime::PresentLog& log)
      : SteadyClockSink(pc), window_(window), presenter_(window), log_(log) {}

 private:
  void present(const sim::Snapshot& s) override {
    presenter_.present(s);
    log_.present(s);
  }

  realtime::Stop poll(std::vector<std::uint16_t>& keys) override {
    if (base::stop_requested() != 0) return realtime::Stop::interrupted;
    input_.clear();
    window_.pump(input_);
    for (const Input& in : input_) {
      if (in.kind == Input::Kind::close) return realtime::Stop::closed;
      keys.push_back(in.code);
      log_.key(pc().refresh(), in.code);
    }
    return realtime::Stop::none;
  }

  // Closing ends the show at once: nothing more is presented or waited for.
  void on_stop(realtime::Stop) override { log_.close(pc().refresh()); }

  Window& window_;
  Presenter presenter_;
  realtime::PresentLog& log_;
  std::vector<Input> input_;
};

// The closing message on the text screen until a key, a click or a close.
void show_text_screen(Window& window, std::span<const std::uint8_t, kBlockBytes> block, const std::string& console) {
  const ConstIntroData d(block);
  const auto cells = pic::text_screen_cells(console);
  const std::vector<std::uint32_t> text =
      pic::text_screen_pixels(cells, std::span<const std::uint8_t, 4096>(d.fonts().data(), 4096));
  const auto draw = [&] {
    window.fit();
    std::uint8_t* pixels = window.pixels();
    std::fill_n(reinterpret_cast<std::uint32_t*>(pixels), static_cast<std::size_t>(window.width()) * window.height(),
                0xFF000000u);
    const pic::ScreenLayout place = pic::fit_screen(window.width(), window.height(), true, 0);
    pic::scale_sharply(text, pic::kTextWidth, pic::kTextHeight,
                       pixels + static_cast<std::ptrdiff_t>(place.y) * window.pitch() + place.x * 4, place.width,
                       place.height, window.pitch());
    window.blit_all();
  };
  draw();
  std::vector<Input> input;
  // Keys that were on their way as the show ended are not taken for a new one.
  window.pump(input);
  for (;;) {
    input.clear();
    window.wait(input, 50);
    if (base::stop_requested() != 0 || !input.empty()) return;
    if (window.fit() || window.stale()) draw();
  }
}

// Windows' timer ticks every 15.6 ms unless asked: the refreshes come every 14.3.
class FineTimer {
 public:
  FineTimer() { ::timeBeginPeriod(1); }
  ~FineTimer() { ::timeEndPeriod(1); }
  FineTimer(const FineTimer&) = delete;
  FineTimer& operator=(const FineTimer&) = delete;
};

}  // namespace

std::optional<int> play_in_window(std::span<const std::uint8_t, kBlockBytes> block, const WindowOptions& options,
                                  std::string& why) {
  const FineTimer timer;
  realtime::PresentLog log(options.present_log);
  if (const std::string err = log.error(); !err.empty()) {
    std::fprintf(stderr, "intro: %s\n", err.c_str());
    return 1;
  }
  Window window;
  if (!window.open(pic::kScreenWidth * options.scale, pic::kScreenWidth * 3 / 4 * options.scale, why)) return std::nullopt;

  std::optional<base::StopBySignal> stop_by_signal(std::in_place);
  sim::SimPc pc;
  auto music = std::make_unique<WaveOutMusic>(options.music);
  WindowSink sink(pc, window, log);
  sink.follow(*music, exit_refreshes(ConstIntroData(block)));
  pc.add_sink(&sink);
  const sim::HeadlessResult result = sim::run_headless(block, pc);
  if (music->playing() && sink.stop() == realtime::Stop::none) {
    // The fade ends with the last refresh's period, picture and sound alike.
    sink.hold_last_refresh();
    music->play_out();
  }
  music.reset();
  if (options.text_screen && sink.stop() == realtime::Stop::none && base::stop_requested() == 0) {
    show_text_screen(window, block, result.console);
  }
  window.close();
  if (const int signal = base::stop_requested(); signal != 0) {
    // Ended by Ctrl+C or its kin on the console: by it, as platform/sdl's window ends.
    std::fflush(stdout);
    stop_by_signal.reset();
    base::end_by_signal(signal);
  }
  stop_by_signal.reset();
  if (!log.commit()) std::fprintf(stderr, "intro: %s\n", log.commit_error().c_str());
  if (sink.stop() == realtime::Stop::failed) {
    std::fprintf(stderr, "intro: %s\n", sink.failure().c_str());
    return 1;
  }
  if (const std::string note = sink.key_note(); !note.empty()) std::fprintf(stderr, "intro: %s\n", note.c_str());
  const std::string text = base::console_text_to_utf8(result.console);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return result.exit_code;
}

}  // namespace intro::platform::win32
