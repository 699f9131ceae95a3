// The terminal player end to end, in a tmux pane of a known size: the picture's
// colours in the right cells, keys, signals, the closing message, the exit
// code and the terminal given back.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "command.hpp"
#include "kit/block_io.hpp"
#include "kit/defaults.hpp"
#include "platform/terminal/half_blocks.hpp"
#include "terminal/screen_model.hpp"
#include "base/output_file.hpp"

namespace intro::platform::terminal {
namespace {

namespace fs = std::filesystem;
using testing::ScreenModel;

// A block that shows a still picture once faded in: four flat quadrants,
// no scrollers, no cycling, a fade in and out.
struct Quadrant {
  // The palette entry, and also the value of each pixel in the quadrant.
  std::uint8_t index;
  std::uint8_t r, g, b;  // 6-bit
  // Used only for the 256-colour mode. Entries of the cube are 16 + 36r + 6g + b with steps of 0
  // to 5: 196 is 16 + 36 x 5, pure red.
  std::uint8_t cube;     // its nearest 256-colour entry
};
// The order must match the numbers quadrant_of() returns, since they index this array.
constexpr Quadrant kQuadrants[4] = {
    {1, 63, 0, 0, 196},    // top left: red
    {2, 0, 40, 0, 34},     // top right: green
    {3, 10, 20, 63, 27},   // bottom left: blue
    {4, 50, 50, 10, 184},  // bottom right: olive
};
constexpr const char* kMessage = "The end of the tmux show";

// The lower half adds 2 and the right half adds 1, so (200, 50) gives 1 and (0, 100) gives 2.
int quadrant_of(int x, int y) { return (y >= 100 ? 2 : 0) + (x >= 160 ? 1 : 0); }

// Returns the result of the write, which the callers take as success when it is empty.
std::string write_test_block(const fs::path& path) {
  const std::unique_ptr<kit::Block> block = kit::make_block();
  IntroData data(*block);
  // The defaults go in first so that the settings below replace them. The data object works on the
  // block itself, so these changes are in what is written at the end.
  kit::apply_built_defaults(data);
  data.enabled(1) = 'N';
  data.enabled(2) = 'N';
  data.cycle_enabled() = 'N';
  data.entry_mode() = 1;
  data.exit_mode() = 1;
  kit::set_exit_message(data, kMessage);
  const std::span<std::uint8_t> palette = data.picture_palette();
  for (const Quadrant& q : kQuadrants) {
    // Each palette entry takes three bytes: index 4 fills bytes 12 to 14.
    palette[3 * q.index] = q.r;
    palette[3 * q.index + 1] = q.g;
    palette[3 * q.index + 2] = q.b;
  }
  const std::span<std::uint8_t> picture = data.picture();
  for (int y = 0; y < 200; ++y) {
    // Pixels lie row by row, 320 to a row: (160, 100) is byte 32160 and gets index 4.
    for (int x = 0; x < 320; ++x) picture[static_cast<std::size_t>(y * 320 + x)] = kQuadrants[quadrant_of(x, y)].index;
  }
  return base::write_output_file(path, *block);
}

// Collects standard output until the command closes it. The exit status is dropped, and a pipe
// that cannot be opened gives an empty string, so callers can judge by the text alone.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// A single quote cannot stand inside single quotes, so the string is closed, an escaped quote
// added and the string opened again: it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The condition is called again and again, so it must bear repeating; most callers take a new
// capture each time.
bool eventually(const std::function<bool()>& done) {
  // A bound on waiting, not a speed goal: the show itself takes about two seconds.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < give_up) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // One last look, for a condition that came true during the final sleep.
  return done();
}

// Each test has a tmux server and a scratch directory of its own. The members are public because
// stop_and_continue(), a free function, uses them too.
class TerminalPlayerInTmux : public ::testing::Test {
 public:
  void SetUp() override {
    // Skipping here leaves socket_ empty, which tells TearDown() that there is no server to stop.
    if (!testing::have_program("tmux")) GTEST_SKIP() << "tmux is not installed";
    // The process id and the scratch directory's name keep tests that run at the same time off
    // each other's servers.
    socket_ = "intro-test-" + std::to_string(::getpid()) + "-" + dir_.filename().string();
    block_ = dir_ / "quadrants.block";
    ASSERT_EQ(write_test_block(block_), "");
  }

  void TearDown() override {
    // This also ends the wrapper's long sleep, which would otherwise keep the pane and its server
    // alive after the test.
    if (!socket_.empty()) tmux("kill-server");
  }

  std::string tmux(const std::string& args) const {
    // The separate socket and the empty configuration keep the user's own tmux sessions and
    // settings out of the test. Errors are discarded, so a failed command looks like empty output.
    return run("tmux -L " + socket_ + " -f /dev/null " + args + " 2>/dev/null");
  }

  // Runs `player_args` in a fresh pane of cols x rows. The wrapper script
  // notes the player's pid, whether the tty settings came back as they were,
  // and the exit code, then keeps the pane open for inspection.
  void start(const std::string& env, const std::string& player_args, int cols = 160, int rows = 60) {
    const fs::path script = dir_ / "run.sh";
    // The stream is a temporary, so the script is flushed and closed before tmux runs it. The
    // inner shell writes its own pid and then becomes env, which becomes the player; exec keeps
    // the pid, so a signal sent to the number in the file reaches the player itself. Since env
    // comes first, the env argument may hold options such as -u as well as assignments.
    std::ofstream(script) << "before=$(stty -g)\n"
                          << "sh -c 'echo $$ > " << (dir_ / "pid").string() << "; exec env " << env << " "
                          << INTRO_PLAYER << " " << player_args << "'\n"
                          << "code=$?\n"
                          << "if [ \"$(stty -g)\" = \"$before\" ]; then echo TTY=restored; else echo TTY=changed; fi\n"
                          << "echo EXIT=$code\n"
                          << "sleep 600\n";
    // The session is detached, so its size comes from -x and -y and not from a terminal that
    // happens to be attached.
    tmux("new-session -d -s show -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " " +
         quoted("sh " + script.string()));
  }

  // The size must be that of the pane, as the model does not learn it from the text. -e keeps the
  // colours and -N the trailing spaces, which carry background colour.
  ScreenModel capture(int cols, int rows) const {
    ScreenModel screen(cols, rows);
    screen.feed(tmux("capture-pane -t show -e -p -N"));
    return screen;
  }
  std::string text() const { return tmux("capture-pane -t show -p"); }
  // Two flags and a newline: "1 0" is the alternate screen with a hidden cursor, "0 1" the normal
  // screen with a visible one.
  std::string modes() const { return tmux("display-message -t show -p '#{alternate_on} #{cursor_flag}'"); }

  // True when every cell that lies wholly inside one quadrant shows its colour.
  bool shows_quadrants(const ScreenModel& screen, ColourMode mode) const {
    const Fit fit = fit_picture(screen.cols(), screen.rows());
    for (int row = 0; row < fit.rows; ++row) {
      for (int col = 0; col < fit.cols; ++col) {
        // The source pixels a cell covers, both ends included. With 64 columns, column 31 covers
        // 155 to 159 and column 32 starts at 160, so neither crosses the middle. The max keeps at
        // least one pixel where there are more columns than pixels.
        const int x0 = col * 320 / fit.cols;
        const int x1 = std::max((col + 1) * 320 / fit.cols, x0 + 1) - 1;
        // A cell is two pixels high, so rows are counted in halves: with 24 rows, row 11 covers 91
        // to 99 and row 12 starts at 100.
        const int y0 = 2 * row * 200 / (2 * fit.rows);
        const int y1 = std::max((2 * row + 2) * 200 / (2 * fit.rows), y0 + 1) - 1;
        const int q = quadrant_of(x0, y0);
        // Two opposite corners are enough: if both lie in one quadrant, so does everything between
        // them.
        if (q != quadrant_of(x1, y1)) continue;  // on an edge: a mixture
        const Quadrant& k = kQuadrants[q];
        const std::uint32_t want = mode == ColourMode::truecolor
                                       ? testing::rgb(vga::dac_to_8bit(k.r), vga::dac_to_8bit(k.g), vga::dac_to_8bit(k.b))
                                       : testing::indexed(k.cube);
        const testing::ScreenCell& cell = screen.at(fit.left + col, fit.top + row);
        // Both halves are compared, so it does not matter which block glyph painted the cell.
        // During the fade the colours still differ, and the callers simply try again.
        if (cell.upper() != want || cell.lower() != want) return false;
      }
    }
    return true;
  }

  // The wrapper prints this line last, so once it shows, the player has ended and the tty line is
  // there as well.
  bool finished() const { return text().find("EXIT=") != std::string::npos; }

  void expect_given_back(const std::string& exit_line) const {
    const std::string shown = text();
    // The newline makes the match exact: without it, EXIT=1 would also be found in EXIT=130.
    EXPECT_NE(shown.find(exit_line + "\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("TTY=restored"), std::string::npos) << shown;
    EXPECT_EQ(modes(), "0 1\n") << "alternate screen left, cursor shown";
  }

  // Must stay above dir_, whose initializer reads it.
  testing::ScratchDir scratch_{"intro-tmux-test"};
  fs::path dir_ = scratch_.path();
  std::string socket_;
  fs::path block_;
};

TEST_F(TerminalPlayerInTmux, ShowsThePictureInTruecolorThenAKeyEndsItWithTheMessage) {
  start("COLORTERM=truecolor", "--terminal " + block_.string());
  ASSERT_TRUE(eventually([&] { return shows_quadrants(capture(160, 60), ColourMode::truecolor); })) << text();
  EXPECT_EQ(modes(), "1 0\n") << "alternate screen on, cursor hidden while playing";
  tmux("send-keys -t show x");
  ASSERT_TRUE(eventually([&] { return finished(); }));
  const std::string shown = text();
  const std::size_t message = shown.find(kMessage);
  ASSERT_NE(message, std::string::npos) << shown;
  // The message has to come before the wrapper's own lines. A missing EXIT=0 would pass here,
  // because npos is larger than any position; the next call catches that.
  EXPECT_LT(message, shown.find("EXIT=0")) << shown;
  expect_given_back("EXIT=0");
}

TEST_F(TerminalPlayerInTmux, FallsBackToThe256ColourCubeWhenColortermSaysNothing) {
  // Here the argument is an option for env that removes the variable, in case the test's own
  // environment sets it.
  start("-u COLORTERM", "--terminal " + block_.string());
  ASSERT_TRUE(eventually([&] { return shows_quadrants(capture(160, 60), ColourMode::cube256); })) << text();
  tmux("send-keys -t show Enter");
  ASSERT_TRUE(eventually([&] { return finished(); }));
  expect_given_back("EXIT=0");
}

TEST_F(TerminalPlayerInTmux, AnArrowKeyEndsTheShowAsOneKeystroke) {
  start("COLORTERM=truecolor", "--terminal " + block_.string());
  ASSERT_TRUE(eventually([&] { return shows_quadrants(capture(160, 60), ColourMode::truecolor); })) << text();
  tmux("send-keys -t show Up");
  ASSERT_TRUE(eventually([&] { return finished(); }));
  expect_given_back("EXIT=0");
  EXPECT_EQ(text().find("[A"), std::string::npos) << "no part of the sequence reached the shell";
}

TEST_F(TerminalPlayerInTmux, RefitsThePictureWhenThePaneIsResized) {
  start("COLORTERM=truecolor", "--terminal " + block_.string());
  ASSERT_TRUE(eventually([&] { return shows_quadrants(capture(160, 60), ColourMode::truecolor); })) << text();
  tmux("resize-window -t show -x 80 -y 24");
  // 80 x 24 holds 64 x 24 cells, centred: eight blank columns either side.
  ASSERT_TRUE(eventually([&] {
    // One capture serves all three checks, so they judge the same frame. Columns 3 and 76 lie in
    // the margins, 0 to 7 and 72 to 79, and must have lost the colours of the wider picture.
    const ScreenModel screen = capture(80, 24);
    return shows_quadrants(screen, ColourMode::truecolor) && screen.at(3, 12).bg == testing::kDefaultColour &&
           screen.at(76, 12).bg == testing::kDefaultColour;
  })) << text();
  tmux("send-keys -t show q");
  ASSERT_TRUE(eventually([&] { return finished(); }));
  expect_given_back("EXIT=0");
}

TEST_F(TerminalPlayerInTmux, CtrlCGivesTheTerminalBackAndExits130) {
  start("COLORTERM=truecolor", "--terminal " + block_.string());
  ASSERT_TRUE(eventually([&] { return shows_quadrants(capture(160, 60), ColourMode::truecolor); })) << text();
  tmux("send-keys -t show C-c");
  ASSERT_TRUE(eventually([&] { return finished(); }));
  // 130 is 128 + SIGINT (2), the shell's convention for an interrupted program.
  expect_given_back("EXIT=130");
  EXPECT_EQ(text().find(kMessage), std::string::npos) << "interrupted: no closing message";
}

TEST_F(TerminalPlayerInTmux, SigtermGivesTheTerminalBackAndEndsByTheSignal) {
  start("COLORTERM=truecolor", "--terminal " + block_.string());
  ASSERT_TRUE(eventually([&] { return shows_quadrants(capture(160, 60), ColourMode::truecolor); })) << text();
  // The picture is already on screen, so the pid, written before the player starts, must be in the
  // file.
  std::ifstream pid_file(dir_ / "pid");
  int pid = 0;
  pid_file >> pid;
  // An unread pid stays 0, and kill() with 0 would signal the test's own process group.
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_TRUE(eventually([&] { return finished(); }));
  expect_given_back("EXIT=143");  // 128 + SIGTERM, as the shell reports it
}

// Stops the show with `stop` (or with the keys `typed`), changes the
// terminal as a shell does while the show is stopped, continues it and ends
// it with a key.
void stop_and_continue(const TerminalPlayerInTmux& t, int stop, const char* typed = nullptr) {
  // A failed ASSERT leaves only this helper, so the tests call it as their last step.
  int pid = 0;
  std::ifstream(t.dir_ / "pid") >> pid;
  ASSERT_GT(pid, 0);
  const std::string tty_line = t.tmux("display-message -t show -p '#{pane_tty}'");
  // Cuts off the newline that tmux prints after the device name.
  const std::string tty = tty_line.substr(0, tty_line.size() - 1);
  const std::string stty = "stty -a -F " + tty + " 2>/dev/null";
  // With typed keys no signal is sent from here, but stop still selects the checks below.
  if (typed != nullptr) {
    t.tmux(std::string("send-keys -t show ") + typed);
  } else {
    ASSERT_EQ(::kill(pid, stop), 0);
  }
  if (stop == SIGTSTP) {  // SIGSTOP cannot be caught: the terminal stays as it is
    EXPECT_TRUE(eventually([&] { return t.modes() == "0 1\n"; })) << t.modes();
    // The leading space matters: a terminal in raw mode lists "-icanon", which contains the bare
    // word.
    EXPECT_NE(run(stty).find(" icanon"), std::string::npos) << "line mode while stopped";
  }
  // Puts the terminal in line mode even after SIGSTOP, which left it raw. Only then does the check
  // for "-icanon" below show that the player set raw mode again.
  run("stty sane -F " + tty);
  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  // After SIGSTOP the screen flags may never have changed, so the tty setting is the part that
  // proves something. Both must hold at the same moment.
  ASSERT_TRUE(eventually([&] { return t.modes() == "1 0\n" && run(stty).find("-icanon") != std::string::npos; }))
      << t.modes();
  // Raw mode alone would not show that the picture was drawn again, so the cells are compared as
  // well.
  ASSERT_TRUE(eventually([&] { return t.shows_quadrants(t.capture(160, 60), ColourMode::truecolor); })) << t.text();
  t.tmux("send-keys -t show x");
  ASSERT_TRUE(eventually([&] { return t.finished(); })) << t.text();
  t.expect_given_back("EXIT=0");
}

TEST_F(TerminalPlayerInTmux, SigtstpGivesTheTerminalBackAndSigcontTakesItAgainAndRedraws) {
  start("COLORTERM=truecolor", "--terminal " + block_.string());
  ASSERT_TRUE(eventually([&] { return shows_quadrants(capture(160, 60), ColourMode::truecolor); })) << text();
  stop_and_continue(*this, SIGTSTP);
}

TEST_F(TerminalPlayerInTmux, CtrlZSuspendsAsSigtstpDoesInsteadOfEndingTheShow) {
  start("COLORTERM=truecolor", "--terminal " + block_.string());
  ASSERT_TRUE(eventually([&] { return shows_quadrants(capture(160, 60), ColourMode::truecolor); })) << text();
  // Ctrl+Z is typed into the pane; SIGTSTP only asks for the checks that the terminal was given
  // back.
  stop_and_continue(*this, SIGTSTP, "C-z");
}

TEST_F(TerminalPlayerInTmux, SigcontAfterAStopFromOutsideSetsRawModeAndTheScreenAgain) {
  start("COLORTERM=truecolor", "--terminal " + block_.string());
  ASSERT_TRUE(eventually([&] { return shows_quadrants(capture(160, 60), ColourMode::truecolor); })) << text();
  stop_and_continue(*this, SIGSTOP);
}

TEST_F(TerminalPlayerInTmux, WithoutADisplayThePlayerFallsBackToTheTerminal) {
  // No --terminal this time: with the display variables removed, the player has to choose the
  // terminal by itself.
  start("-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER COLORTERM=truecolor", block_.string());
  ASSERT_TRUE(eventually([&] { return shows_quadrants(capture(160, 60), ColourMode::truecolor); })) << text();
  tmux("send-keys -t show Space");
  ASSERT_TRUE(eventually([&] { return finished(); }));
  EXPECT_NE(text().find(kMessage), std::string::npos);
  expect_given_back("EXIT=0");
}

// Without a terminal on stdout, nothing is drawn: one line says why.
TEST(TerminalPlayerWithoutTerminalTest, RefusesWithOneLineAndExitCode1) {
  const testing::ScratchDir scratch("intro-noterm-test");
  const fs::path& dir = scratch.path();
  const fs::path block = dir / "quadrants.block";
  ASSERT_EQ(write_test_block(block), "");
  struct Case {
    const char* args;
    const char* mentions;
  };
  // When the terminal was asked for, the message must name stdout; when it was only the fallback,
  // it must mention --headless.
  const Case cases[] = {{"--terminal", "stdout"}, {"", "--headless"}};
  for (const Case& c : cases) {
    const fs::path err = dir / "stderr";
    // All three streams are redirected, so the outcome does not depend on whether the tests run in
    // a terminal. Each case overwrites the files of the one before.
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + std::string(INTRO_PLAYER) +
                                " " + c.args + " " + block.string() + " > " + (dir / "stdout").string() + " 2> " +
                                err.string() + " < /dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.args;
    EXPECT_EQ(WEXITSTATUS(status), 1) << c.args;
    const std::string message = testing::read_file(err);
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_NE(message.find(c.mentions), std::string::npos) << message;
    EXPECT_NE(message.find("not a terminal"), std::string::npos) << message;
    // Not even an escape sequence may reach standard output when the player refuses.
    EXPECT_EQ(fs::file_size(dir / "stdout"), 0u) << c.args;
  }
}

}  // namespace
}  // namespace intro::platform::terminal
