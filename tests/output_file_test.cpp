// The output module on its own: names reached through links and descriptors,
// streams it refuses and why, the mode of a new file, the fsync before a
// file is put in place, files put in place together, writes a signal
// interrupts and the temporary file's name.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/output_file.hpp"
#include "command.hpp"
#include "kit/kit_support.hpp"

namespace intro::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::uint8_t> kNew{'n', 'e', 'w'};

TEST(OutputFileTest, AChainOfRelativeLinksIsFollowedAndEveryLinkStays) {
  ScratchDir dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  write_text(dir / "b/target", "old");
  fs::create_symlink("second", dir / "a/first");     // relative to a/, not to the working folder
  fs::create_symlink("../b/target", dir / "a/second");
  ASSERT_EQ(base::write_output_file((dir / "a/first").string(), kNew), "");
  EXPECT_EQ(read_file(dir / "b/target"), "new");
  EXPECT_EQ(fs::read_symlink(dir / "a/first"), "second");
  EXPECT_EQ(fs::read_symlink(dir / "a/second"), "../b/target");
}

TEST(OutputFileTest, ALinkToAFileNotThereYetMakesTheFileAndStaysALink) {
  ScratchDir dir;
  fs::create_directories(dir / "b");
  fs::create_symlink("b/later", dir / "link");
  ASSERT_EQ(base::write_output_file((dir / "link").string(), kNew), "");
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(read_file(dir / "b/later"), "new");
}

TEST(OutputFileTest, ANewFileHasTheModeTheUmaskLeaves) {
  ScratchDir dir;
  const mode_t saved = ::umask(022);
  struct Case {
    mode_t umask;
    fs::perms mode;
  };
  for (const Case c : {Case{022, fs::perms(0644)}, Case{077, fs::perms(0600)}, Case{002, fs::perms(0664)}}) {
    ::umask(c.umask);
    const fs::path out = dir / ("umask" + std::to_string(c.umask));
    ASSERT_EQ(base::write_output_file(out.string(), kNew), "");
    EXPECT_EQ(fs::status(out).permissions(), c.mode) << "umask " << c.umask;
  }
  ::umask(saved);
}

TEST(OutputFileTest, ADescriptorThatIsNotOpenIsToldAsSuch) {
  int closed = 900;
  while (::fcntl(closed, F_GETFD) != -1) ++closed;
  for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    const std::string name = prefix + std::to_string(closed);
    base::OutputFile out(name);
    EXPECT_EQ(out.file(), nullptr);
    EXPECT_EQ(out.error(), name + ": no such file descriptor is open");
  }
}

// A pseudo-terminal as standard output, in a child: binary output is
// refused there, text goes through.
TEST(OutputFileTest, BinaryOutputToATerminalIsRefusedAndTextIsWritten) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0) << std::strerror(errno);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string terminal = ::ptsname(master);
  for (const bool binary : {true, false}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int slave = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
      if (slave < 0 || ::dup2(slave, STDOUT_FILENO) < 0) ::_exit(10);
      base::OutputFile out("-", {.binary = binary});
      if (binary) {
        ::_exit(out.file() == nullptr &&
                        out.error() == "standard output: is a terminal, and this output is binary; send it to a file "
                                       "or a pipe"
                    ? 0
                    : 1);
      }
      ::_exit(out.file() != nullptr && out.write(kNew) && out.commit() ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "binary " << binary << ", status " << status;
  }
  ::close(master);
}

TEST(OutputFileTest, AFormatThatMustSeekIsRefusedOnAStreamWithItsReason) {
  ScratchDir dir;
  base::OutputFile out("-", {.needs_seek = "an .mp4 needs a file it can seek in"});
  EXPECT_EQ(out.file(), nullptr);
  EXPECT_EQ(out.error(), "standard output: an .mp4 needs a file it can seek in");
  // The same through the command: nothing reaches the pipe.
  if (!have_program("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
  const CommandResult r = run_command("(" + std::string(INTRO_KIT) + " record --key-at 10 --format mp4 -o - 2>&1 > " +
                                      (dir / "piped").string() + ")");
  EXPECT_NE(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("standard output: an .mp4 cannot be streamed"), std::string::npos) << r.output;
  EXPECT_EQ(read_file(dir / "piped"), "");
}

TEST(OutputFileTest, AFullDeviceIsNamedInTheError) {
  const CommandResult r = run_command(std::string(INTRO_PLAYER) + " --headless --key-at 10 --trace /dev/full");
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find("/dev/full: no space left on /dev/full"), std::string::npos) << r.output;
}

// fsync is seen through a preloaded wrapper that counts its calls.
TEST(OutputFileTest, AFileIsSyncedBeforeItIsPutInPlace) {
  ScratchDir dir;
  const fs::path mark = dir / "fsyncs";
  const CommandResult r = run_command("LD_PRELOAD=" + std::string(INTRO_SLOW_FSYNC) + " SLOW_FSYNC_MARK=" +
                                      mark.string() + " ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 " +
                                      INTRO_PLAYER + " --dump-block " + (dir / "out.block").string());
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(read_file(mark), "f") << "one fsync, for the one file";
  EXPECT_EQ(fs::file_size(dir / "out.block"), 105'885u);
}

// introkit dump puts a folder's files in place together: when one of them
// cannot be, those put in place before it are undone.
TEST(OutputFileTest, OutputsPutInPlaceTogetherAreUndoneWhenALaterOneCannotBe) {
  ScratchDir dir;
  write_text(dir / "kept", "old");
  {
    base::OutputFile kept((dir / "kept").string()), added((dir / "added").string()), last((dir / "last").string());
    base::OutputFile* all[] = {&kept, &added, &last};
    for (base::OutputFile* out : all) ASSERT_TRUE(out->file() != nullptr && out->write(kNew)) << out->error();
    // Meanwhile "last" became a folder with something in it, which a file cannot replace.
    fs::create_directories(dir / "last/inside");
    EXPECT_EQ(base::OutputFile::commit_together(all).rfind((dir / "last").string() + ": cannot replace it: ", 0), 0u);
  }
  EXPECT_EQ(read_file(dir / "kept"), "old");
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"kept", "last"})) << "no new file, temporary file or hard link left";
}

int g_alarm_fd = -1;
extern "C" void note_alarm(int) { (void)!::write(g_alarm_fd, "a", 1); }

// A write that a signal interrupts (a handler set without SA_RESTART, as a
// library's timer may be) goes on where it was: nothing lost, nothing failed.
// The reader lets the pipe fill; each alarm that comes while the writer
// waits in write() with nothing written makes it fail with EINTR.
TEST(OutputFileTest, AWriteThatASignalInterruptsGoesOnWhereItWas) {
  int data[2], alarms[2];
  ASSERT_EQ(::pipe(data), 0);
  ASSERT_EQ(::pipe(alarms), 0);
  const int capacity = ::fcntl(data[1], F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  std::vector<std::uint8_t> bytes(4 << 20);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(data[0]);
    ::close(alarms[0]);
    ::fcntl(alarms[1], F_SETFL, O_NONBLOCK);  // a full pipe of alarms never holds the handler
    g_alarm_fd = alarms[1];
    struct sigaction act {};
    act.sa_handler = note_alarm;
    ::sigaction(SIGALRM, &act, nullptr);
    const struct itimerval every_2ms{{0, 2000}, {0, 2000}};
    ::setitimer(ITIMER_REAL, &every_2ms, nullptr);
    base::OutputFile out("/dev/fd/" + std::to_string(data[1]));
    ::_exit(out.file() != nullptr && out.write(bytes) && out.commit() ? 0 : 1);
  }
  ::close(data[1]);
  ::close(alarms[1]);
  for (int while_full = 0; while_full < 3;) {
    char alarm = 0;
    if (::read(alarms[0], &alarm, 1) != 1) break;  // the child ended
    int waiting = 0;
    if (::ioctl(data[0], FIONREAD, &waiting) == 0 && waiting >= capacity) ++while_full;
  }
  std::vector<std::uint8_t> got;
  std::uint8_t chunk[65536];
  for (ssize_t n = 0; (n = ::read(data[0], chunk, sizeof chunk)) > 0;) got.insert(got.end(), chunk, chunk + n);
  ::close(data[0]);
  ::close(alarms[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(got.size(), bytes.size());
  EXPECT_TRUE(got == bytes);
}

// The temporary name beside NAME: ".NAME" TAG ".XXXXXX" in at most 255
// bytes, NAME cut where a character begins, never inside one.
TEST(OutputFileTest, ATemporaryNameFitsInAFolderAndCutsNoCharacter) {
  const std::string e = "\xC3\xA9", euro = "\xE2\x82\xAC", note = "\xF0\x9F\x8E\xB5";
  auto times = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    const char* what;
    std::string name;
    std::string tag;
    std::size_t kept;  // bytes of NAME in the pattern
  };
  const Case cases[] = {
      {"a short name whole", "out.wav", "", 7},
      {"255 ASCII bytes", std::string(255, 'n'), "", 247},
      {"é after one byte: the cut falls between two", "n" + times(e, 127), "", 247},
      {"é from the start: the cut falls inside one", times(e, 127) + "n", "", 246},
      {"with a tag, one byte less", times(e, 127) + "n", "~", 246},
      {"with a tag, inside one again", "n" + times(e, 127), "~", 245},
      {"three-byte characters", times(euro, 85), "", 246},
      {"four-byte characters", times(note, 63) + "nnn", "", 244},
  };
  for (const Case& c : cases) {
    const std::string pattern = base::temporary_pattern(c.name, c.tag);
    EXPECT_EQ(pattern, "." + c.name.substr(0, c.kept) + c.tag + ".XXXXXX") << c.what;
    EXPECT_LE(pattern.size(), 255u) << c.what;
  }
}

}  // namespace
}  // namespace intro::testing
