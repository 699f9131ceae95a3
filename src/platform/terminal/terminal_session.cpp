// Raw mode, the alternate screen and their undoing, from normal code and from signal handlers.
#include "platform/terminal/terminal_session.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <chrono>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace intro::platform::terminal {
namespace {

constexpr std::string_view kTakeOver = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J";
// Cancels an escape sequence that a signal or the flush of unsent output
// cut short (CAN), ends a synchronized update, then undoes the rest.
constexpr std::string_view kGiveBack = "\x18\x1b[?2026l\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

// How long the terminal's own sequences wait for a terminal that does not
// read: a stopped reader must not hold the program for ever.
constexpr int kWriteWaitMs = 2000;

// What the signal handlers need. One session at a time, so plain globals.
volatile std::sig_atomic_t g_active = 0;
volatile std::sig_atomic_t g_open = 0;  // a session is open, whether or not it holds the terminal now
volatile std::sig_atomic_t g_resized = 0;
int g_in_fd = -1;
int g_out_fd = -1;
struct termios g_saved {};
struct termios g_raw {};
struct sigaction g_old_winch {};
struct sigaction g_old_tstp {};
struct sigaction g_old_cont {};

void write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Async-signal-safe: tcflush, write and tcsetattr only. Also the ending
// signals' first cleanup, before the signal takes its default course. What
// the terminal has not shown yet of the show is dropped first: it would only
// keep a slow terminal busy after the show has ended.
void give_back() {
  if (g_active == 0) return;
  g_active = 0;
  const int saved_errno = errno;
  ::tcflush(g_out_fd, TCOFLUSH);
  write_fully(g_out_fd, kGiveBack);
  ::tcsetattr(g_in_fd, TCSAFLUSH, &g_saved);
  errno = saved_errno;
}

// Gives the terminal back and raises `sig` again with its default action,
// which takes place once the signal is unblocked.
void give_back_and_raise(int sig) {
  give_back();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

void on_winch(int) { g_resized = 1; }

// Async-signal-safe as give_back. Takes the terminal again after a stop:
// raw mode, the alternate screen, and a redraw of every cell (as after a
// resize), since the shell or another program may have drawn over it.
void take_back() {
  if (g_open == 0) return;
  const int saved_errno = errno;
  ::tcsetattr(g_in_fd, TCSANOW, &g_raw);
  write_fully(g_out_fd, kTakeOver);
  g_active = 1;
  g_resized = 1;
  errno = saved_errno;
}

void on_tstp(int);

void set_tstp_handler() {
  struct sigaction act {};
  act.sa_handler = on_tstp;
  sigemptyset(&act.sa_mask);
  act.sa_flags = SA_RESTART;
  ::sigaction(SIGTSTP, &act, nullptr);
}

// A stop asked for (kill -TSTP; in raw mode Ctrl+Z is a keystroke): the
// terminal is given back first, then the process stops as by default.
void on_tstp(int) {
  give_back_and_raise(SIGTSTP);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);  // stops here until SIGCONT
  set_tstp_handler();
}

// Every continue, after SIGTSTP or after a SIGSTOP from outside, which
// leaves the terminal to whoever had it meanwhile.
void on_cont(int) { take_back(); }

void block_leaving_signals(int how) {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : base::kEndingSignals) sigaddset(&set, sig);
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGCONT);
  ::sigprocmask(how, &set, nullptr);
}

}  // namespace

std::unique_ptr<TerminalSession> TerminalSession::open(int in_fd, int out_fd, std::string& error) {
  struct termios saved {};
  if (::tcgetattr(in_fd, &saved) != 0) {
    error = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
    return nullptr;
  }
  struct termios raw = saved;
  ::cfmakeraw(&raw);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;

  // The show writes through a description of its own that never blocks,
  // so that a slow terminal costs refreshes, not time; the shell's own
  // description of the terminal is left as it is.
  const int own_out = ::open(("/proc/self/fd/" + std::to_string(out_fd)).c_str(),
                             O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (own_out >= 0 && ::isatty(own_out) == 1) {
    out_fd = own_out;
  } else if (own_out >= 0) {
    ::close(own_out);
  }
  std::unique_ptr<TerminalSession> session(new TerminalSession(in_fd, out_fd));
  session->own_out_fd_ = out_fd == own_out ? own_out : -1;
  block_leaving_signals(SIG_BLOCK);
  g_in_fd = in_fd;
  g_out_fd = out_fd;
  g_saved = saved;
  g_raw = raw;
  g_resized = 0;
  base::install_signal_handlers();
  session->on_signal_ = base::SignalCleanup::call(give_back);
  struct sigaction winch {};
  winch.sa_handler = on_winch;
  sigemptyset(&winch.sa_mask);
  winch.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &winch, &g_old_winch);
  ::sigaction(SIGTSTP, nullptr, &g_old_tstp);
  set_tstp_handler();
  struct sigaction cont {};
  cont.sa_handler = on_cont;
  sigemptyset(&cont.sa_mask);
  cont.sa_flags = SA_RESTART;
  ::sigaction(SIGCONT, &cont, &g_old_cont);
  // Keys typed before the show are kept: they are waiting when it starts.
  const bool raw_ok = ::tcsetattr(in_fd, TCSANOW, &raw) == 0;
  const int raw_errno = errno;
  g_active = raw_ok ? 1 : 0;
  g_open = raw_ok ? 1 : 0;
  session->active_ = true;
  block_leaving_signals(SIG_UNBLOCK);
  if (!raw_ok) {
    session->restore();
    error = std::string("cannot put the terminal into raw mode: ") + std::strerror(raw_errno);
    return nullptr;
  }
  if (!session->write_all(kTakeOver)) {
    session->restore();
    error = "cannot write to the terminal";
    return nullptr;
  }
  return session;
}

TerminalSession::~TerminalSession() {
  restore();
  if (own_out_fd_ >= 0) ::close(own_out_fd_);
}

void TerminalSession::restore() {
  if (!active_) return;
  active_ = false;
  block_leaving_signals(SIG_BLOCK);
  g_open = 0;
  give_back();
  on_signal_.release();
  ::sigaction(SIGWINCH, &g_old_winch, nullptr);
  ::sigaction(SIGTSTP, &g_old_tstp, nullptr);
  ::sigaction(SIGCONT, &g_old_cont, nullptr);
  block_leaving_signals(SIG_UNBLOCK);
}

bool TerminalSession::write_all(std::string_view bytes) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteWaitMs);
  while (!bytes.empty()) {
    const std::ptrdiff_t n = write_some(bytes);
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
    if (bytes.empty()) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{out_fd_, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
  }
  return true;
}

std::ptrdiff_t TerminalSession::write_some(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(out_fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) return -1;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::ptrdiff_t>(done);
}

void TerminalSession::read_waiting(std::string& out) {
  char buffer[256];
  // Bounded, so that a flood of input cannot hold up the show.
  for (int round = 0; round < 16; ++round) {
    const ssize_t n = ::read(in_fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    out.append(buffer, static_cast<std::size_t>(n));
    if (static_cast<std::size_t>(n) < sizeof buffer) return;
  }
}

void TerminalSession::size(int& cols, int& rows) const {
  struct winsize ws {};
  if ((::ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 || ::ioctl(in_fd_, TIOCGWINSZ, &ws) == 0) && ws.ws_col > 0 &&
      ws.ws_row > 0) {
    cols = ws.ws_col;
    rows = ws.ws_row;
    return;
  }
  cols = 80;
  rows = 24;
}

bool TerminalSession::take_resize() {
  if (g_resized == 0) return false;
  g_resized = 0;
  return true;
}

}  // namespace intro::platform::terminal
