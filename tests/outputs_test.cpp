// Every command that writes, against every kind of destination: what is on
// disk afterwards. No output may turn a device, FIFO or symlink into a
// regular file, or leave a temporary file or half a file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <csignal>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/output_file.hpp"
#include "data/builtin_block.hpp"
#include "case_names.hpp"
#include "command.hpp"
#include "preload/slowed_run.hpp"

namespace intro::testing {
namespace {

namespace fs = std::filesystem;

struct Writer {
  const char* name;
  std::string command;  // {out} the destination, {in} a folder holding b.block
  bool folder = false;  // it writes a folder of files, not one file
  bool exact = true;    // the same bytes whatever the destination (ffmpeg's muxers differ for a stream)
  bool wav = false;     // a WAV: on a stream, which cannot seek back, its header keeps the largest sizes
};

void PrintTo(const Writer& c, std::ostream* os) { *os << c.name; }

const std::vector<Writer>& writers() {
  static const std::string player = INTRO_PLAYER;
  static const std::string kit = INTRO_KIT;
  static const std::vector<Writer> w = {
      {"Trace", player + " --headless --key-at 10 --trace {out}"},
      {"Audio", player + " --headless --key-at 10 --audio {out}", false, true, true},
      {"DumpBlock", player + " --dump-block {out}"},
      {"Build", kit + " build " + INTRO_SOURCE_DIR + "/data/intro.toml -o {out}"},
      {"RecordGif", kit + " record --key-at 10 --format gif -o {out}"},
      {"RecordWebp", kit + " record --key-at 10 --format webp -o {out}"},
      {"RecordMkv", kit + " record --key-at 10 --format mkv -o {out}", false, false},
      {"ExportExe", kit + " export --exe {out} {in}/b.block"},
      {"ExportHtml", kit + " export --html {out} {in}/b.block"},
      {"Dump", kit + " dump {in}/b.block {out}", true},
      {"RecordPngFrames", kit + " record --key-at 10 --frames {out}", true},
  };
  return w;
}

constexpr const char* kOld = "what was there before";

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Directory order is unspecified, so the names are sorted to compare with a fixed list. Only the
// top level is listed, not what subfolders hold.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The search goes on after the inserted text, so a replacement that contains the searched text is
// not expanded again. The searched text must not be empty, as it would match at every position and
// the loop would not end.
std::string replace(std::string s, const std::string& from, const std::string& to) {
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

class OutputTest : public ::testing::TestWithParam<Writer> {
 protected:
  void SetUp() override {
    // Comparing with a std::string compares the characters; two const char* would compare
    // addresses. A skip in SetUp leaves out the test body, but TearDown still runs, with root_
    // empty.
    if (writer().name == std::string("RecordMkv") && !have_program("ffmpeg")) {
      GTEST_SKIP() << "needs ffmpeg";
    }
    // mkdtemp overwrites the X characters in place, so it needs a writable string, which holds the
    // real folder name afterwards.
    std::string pattern = (fs::temp_directory_path() / "intro-outputs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    dest_ = root_ / "dest";
    fs::create_directories(dest_);
    fs::create_directories(root_ / "in");
    ASSERT_EQ(base::write_output_file((root_ / "in/b.block").string(), data::builtin()), "");
  }
  void TearDown() override {
    // The mount has to go first: while it covers the folder, neither the mode change nor the
    // removal would reach the real one. The mode is then restored because a user other than root
    // cannot delete entries from a folder set to 0555.
    if (mounted_) ::umount2(dest_.c_str(), MNT_DETACH);
    ::chmod(dest_.c_str(), 0755);
    std::error_code ec;
    // With an error code, a failed cleanup does not throw and so does not fail the test.
    fs::remove_all(root_, ec);
  }

  const Writer& writer() const { return GetParam(); }
  // A folder cannot go anywhere but into a folder.
  bool refused() const { return writer().folder; }
  fs::path out() const { return dest_ / "out"; }
  std::string captured() const { return (root_ / "captured").string(); }

  // The command of the case's writer; {out} and {in} filled in.
  std::string command(const std::string& out) const {
    // The destination goes in unquoted, which lets a test pass shell syntax such as a process
    // substitution as well as a path.
    return replace(replace(writer().command, "{out}", out), "{in}", (root_ / "in").string());
  }

  // Runs a script in bash (process substitution needs it).
  CommandResult run_script(const std::string& script) const {
    write_all(root_ / "run.sh", script);
    return run_command("timeout 120 bash " + (root_ / "run.sh").string());  // a hang fails, not blocks
  }

  // What the writer writes into a plain new file.
  std::string reference() const {
    // The reference file lies in root_, not in dest_, so it does not show up when a test lists the
    // destination folder. The writer runs again on every call.
    const fs::path ref = root_ / "reference";
    const CommandResult r = run_command(command(ref.string()));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return read_all(ref);
  }

  void expect_same_output(const std::string& got, bool streamed = false) const {
    if (writer().wav && streamed) {
      std::string file = reference();
      ASSERT_GE(file.size(), 44u);
      file.replace(4, 4, "\xFF\xFF\xFF\xFF").replace(40, 4, "\xDB\xFF\xFF\xFF");  // 4 GiB less a byte, all of it samples
      EXPECT_TRUE(got == file) << got.size() << " bytes, not those of a plain file with the largest sizes";
    } else if (writer().exact) {
      EXPECT_TRUE(got == reference()) << got.size() << " bytes, not those of a plain file";
    } else {
      EXPECT_GT(got.size(), 10000u);
      EXPECT_EQ(got.substr(0, 4), "\x1A\x45\xDF\xA3") << "not a Matroska stream";
    }
  }

  // A stream gets what a file would, or nothing when the writer refuses it.
  void expect_streamed(const CommandResult& r) const {
    EXPECT_EQ(r.exit_code != 0, refused()) << r.output;
    if (refused()) {
      EXPECT_EQ(read_all(captured()), "");
    } else {
      expect_same_output(read_all(captured()), true);
    }
  }

  // A folder that takes nothing more, which held `before`: the output is
  // refused saying why, the old file is kept and nothing is left behind.
  void expect_nothing_fits(bool full, const std::vector<std::string>& before) {
    // A folder writer gets a name that does not exist yet, so its failure comes from the folder
    // that takes nothing more and not from an existing file. A file writer aims at the old file,
    // whose content must survive.
    const fs::path target = refused() ? dest_ / "new" : out();
    const CommandResult r = run_command(command(target.string()));
    EXPECT_EQ(r.exit_code, 1) << r.output;
    const std::string said = full ? "no space left on " + dest_.string() : refused() ? "cannot" : "cannot write in";
    EXPECT_NE(r.output.find(said), std::string::npos) << r.output;
    if (full) {  // the file that did not fit, by the name the user gave
      // A file writer names the target itself, as in "out: ", while a folder writer names a file
      // inside its target, as in "new/" and the rest of the name.
      EXPECT_NE(r.output.find(refused() ? target.string() + "/" : target.string() + ": "), std::string::npos)
          << r.output;
    }
    if (!refused()) {
      EXPECT_EQ(read_all(out()), kOld);
    }
    EXPECT_EQ(listing(dest_), before) << "something was left behind";
  }

  bool mount_here(const char* type, const char* source, unsigned long flags, const char* data) {
    // mounted_ is set only after success, so TearDown unmounts only what was mounted here. On
    // failure errno is left for the caller's skip message.
    if (::mount(source, dest_.c_str(), type, flags, data) != 0) return false;
    mounted_ = true;
    return true;
  }

  // Only the destination lies in dest_; the input block, the script, the captured stream and the
  // reference lie beside it. That way a listing of dest_ shows just what the command made or left
  // there.
  fs::path root_;
  fs::path dest_;
  bool mounted_ = false;
};

TEST_P(OutputTest, ARegularFileIsReplacedKeepingItsPermissionBits) {
  write_all(out(), kOld);
  // Under the common umask of 022 a new file would get 0644, so 0640 afterwards shows that the
  // bits came from the old file.
  fs::permissions(out(), fs::perms(0640));
  const CommandResult r = run_command(command(out().string()));
  if (refused()) {
    EXPECT_NE(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("not a folder"), std::string::npos) << r.output;
    EXPECT_EQ(read_all(out()), kOld);
  } else {
    EXPECT_EQ(r.exit_code, 0) << r.output;
    expect_same_output(read_all(out()));
    EXPECT_EQ(fs::status(out()).permissions(), fs::perms(0640)) << "the permission bits were not kept";
  }
  EXPECT_EQ(listing(dest_), std::vector<std::string>{"out"});
}

TEST_P(OutputTest, ASymlinkStaysALinkAndItsTargetTakesTheOutput) {
  write_all(dest_ / "target", kOld);
  fs::create_symlink("target", out());
  const CommandResult r = run_command(command(out().string()));
  EXPECT_EQ(r.exit_code != 0, refused()) << r.output;
  EXPECT_TRUE(fs::is_symlink(out()));
  EXPECT_EQ(fs::read_symlink(out()), "target");
  if (refused()) {
    EXPECT_EQ(read_all(dest_ / "target"), kOld);
  } else {
    expect_same_output(read_all(dest_ / "target"));
  }
  EXPECT_EQ(listing(dest_), (std::vector<std::string>{"out", "target"}));
}

TEST_P(OutputTest, ADeviceNodeIsWrittenThroughAndStaysADevice) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
  // Even root may be denied mknod, for example in a container, so a failure skips the test instead
  // of failing it.
  if (::mknod(out().c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
    GTEST_SKIP() << "mknod is not allowed here: " << std::strerror(errno);
  }
  const CommandResult r = run_command(command(out().string()));
  EXPECT_EQ(r.exit_code != 0, refused()) << r.output;
  struct stat st{};
  // lstat looks at the name itself, so a symlink put in the node's place would not pass for the
  // device.
  ASSERT_EQ(::lstat(out().c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device node was replaced";
  EXPECT_EQ(st.st_rdev, ::makedev(1, 3));
  EXPECT_EQ(listing(dest_), std::vector<std::string>{"out"});
}

TEST_P(OutputTest, AFifoReadByAChildGetsTheOutputAndStaysAFifo) {
  ASSERT_EQ(::mkfifo(out().c_str(), 0644), 0);
  // The shell opens the FIFO both ways first, so that the child's end is
  // open before the command starts, and closes its own once the command
  // is done: the child then reads to the end, whether or not the command
  // opened the FIFO.
  const std::string fifo = out().string();
  // Descriptor 3 is opened for reading and writing because on Linux that does not block, while
  // opening a FIFO only for reading waits for a writer. cat and the command both drop their copies
  // of 3, since any write end still open would keep cat from seeing the end. rc is saved before
  // the wait, which would overwrite $?.
  const CommandResult r = run_script("exec 3<>" + fifo + "\nexec 4<" + fifo + "\ncat <&4 > " + captured() +
                                     " 3>&- 4<&- & reader=$!\nexec 4<&-\n" + command(fifo) +
                                     " 3>&-\nrc=$?\nexec 3>&-\nwait $reader\nexit $rc\n");
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(out()))) << "the FIFO was replaced";
  expect_streamed(r);
  EXPECT_EQ(listing(dest_), std::vector<std::string>{"out"});
}

TEST_P(OutputTest, AProcessSubstitutionGetsTheOutput) {
  // In bash $! is the process of the substitution; without waiting for it, the captured file could
  // be read before cat has written everything.
  const CommandResult r = run_script(command(">(cat > " + captured() + ")") + "\nrc=$?\nwait $!\nexit $rc\n");
  expect_streamed(r);
  EXPECT_TRUE(listing(dest_).empty());
}

TEST_P(OutputTest, StandardOutputGetsTheOutputAndNoFileNamedDashIsMade) {
  // The command runs inside dest_, so that a file wrongly created as "-" would show up in the
  // listing.
  const CommandResult r = run_script("cd " + dest_.string() + " && " + command("-") + " > " + captured() + "\n");
  expect_streamed(r);
  EXPECT_TRUE(listing(dest_).empty()) << "a file named '-' was made";
}

TEST_P(OutputTest, ASymlinkToStandardOutputGetsTheOutputAndStaysALink) {
  // /proc/self is resolved by the process that opens it, so the link leads to the command's own
  // standard output, here the captured file.
  fs::create_symlink("/proc/self/fd/1", out());
  const CommandResult r = run_script(command(out().string()) + " > " + captured() + "\n");
  EXPECT_EQ(fs::read_symlink(out()), "/proc/self/fd/1") << "the link was replaced";
  expect_streamed(r);
  EXPECT_EQ(listing(dest_), std::vector<std::string>{"out"});
}

// The output is written whole and, while its fsync (the run's last) waits,
// its name becomes a folder with something in it: the rename that puts a
// file in place fails, and that is told, not taken for success.
TEST_P(OutputTest, ANameThatBecomesAFolderBeforeTheRenameIsToldAndLeftAsItIs) {
  int fsyncs = 0;
  {
    SlowedRun counting(command((root_ / "counted").string()), root_, {SlowedRun::Call::fsync});
    ASSERT_EQ(counting.finish(), 0) << counting.output();
    fsyncs = counting.calls();
  }
  SlowedRun run(command(out().string()), root_, {SlowedRun::Call::fsync});
  for (int call = 1; call < fsyncs; ++call) {
    ASSERT_TRUE(run.next_call()) << run.output();
    run.release();
  }
  ASSERT_TRUE(run.next_call()) << run.output();
  fs::create_directories(out() / "inside");
  run.release();
  const int status = run.finish();
  EXPECT_EQ(listing(dest_), std::vector<std::string>{"out"}) << "a temporary file or folder stayed";
  EXPECT_TRUE(fs::is_directory(out() / "inside"));
  if (refused()) return;  // a folder of files: what came into the folder stays; frames may go beside it
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << " " << run.output();
  EXPECT_NE(run.output().find(out().string() + ": cannot replace it: Is a directory"), std::string::npos) << run.output();
  EXPECT_EQ(listing(out()), std::vector<std::string>{"inside"});
}

TEST_P(OutputTest, ADirectoryIsRefusedAndKeptAsItWas) {
  fs::create_directories(out());
  write_all(out() / "keep", kOld);
  const CommandResult r = run_command(command(out().string()));
  EXPECT_NE(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find(refused() ? "already holds files" : "is a directory"), std::string::npos) << r.output;
  EXPECT_EQ(listing(out()), std::vector<std::string>{"keep"});
  EXPECT_EQ(read_all(out() / "keep"), kOld);
}

TEST_P(OutputTest, AReadOnlyFolderIsToldAndLeftAsItWas) {
  if (!refused()) write_all(out(), kOld);
  const std::vector<std::string> before = listing(dest_);
  // Linux ignores the read-only flag when a bind mount is made, hence the second call that
  // remounts it. If only the first call succeeds, mounted_ is already set and TearDown still
  // removes the mount.
  if (::geteuid() == 0) {
    // Root writes through permission bits; a read-only bind mount stops it.
    if (!mount_here(nullptr, dest_.c_str(), MS_BIND, nullptr) ||
        ::mount(nullptr, dest_.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      GTEST_SKIP() << "cannot make a read-only bind mount here (" << std::strerror(errno) << ")";
    }
  } else {
    ::chmod(dest_.c_str(), 0555);
  }
  expect_nothing_fits(false, before);
}

TEST_P(OutputTest, AFullFilesystemIsToldWithItsMountAndLeftAsItWas) {
  if (!mount_here("tmpfs", "tmpfs", 0, "size=256k")) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << "); needs root";
  }
  // The old file is written after the mount, as anything put there earlier would be hidden under
  // the tmpfs.
  if (!refused()) write_all(out(), kOld);
  // Fill what is left, so that no output fits.
  std::FILE* filler = std::fopen((dest_ / "filler").c_str(), "wb");
  ASSERT_NE(filler, nullptr);
  const std::string page(4096, 'x');
  // Flushing after every page sends the bytes to the filesystem at once, so the loop ends when the
  // space is used up and not when a buffer happens to empty.
  while (std::fwrite(page.data(), 1, page.size(), filler) == page.size() && std::fflush(filler) == 0) {
  }
  std::fclose(filler);
  // The listing is taken here so that it includes the filler, which must still be there
  // afterwards.
  expect_nothing_fits(true, listing(dest_));
}

// The writer's name becomes part of the test name, so it has to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(EveryWriter, OutputTest, ::testing::ValuesIn(writers()),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(OutputFileTest, ASignalThatEndsTheProgramTakesTheTemporaryFileAndLeavesTheOldOne) {
  std::string pattern = (fs::temp_directory_path() / "intro-signal-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern, out = dir / "out";
  write_all(out, kOld);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(SIGQUIT, SIG_DFL);
      base::install_signal_handlers();
      base::OutputFile file(out.string());
      const std::vector<std::uint8_t> bytes(100000, 7);
      // The flush puts part of the output on disk before the signal comes. Exit code 3 means this
      // preparation failed, and 4 that the signal did not end the child.
      if (!file.write(bytes) || std::fflush(file.file()) != 0) ::_exit(3);
      std::raise(signal);
      ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must die by the very signal it raised; a normal exit fails here. Such a death runs
    // no destructors, so the temporary file cannot have been removed by that of OutputFile.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "signal " << signal << ", status " << status;
    EXPECT_EQ(listing(dir), std::vector<std::string>{"out"}) << "signal " << signal;
    EXPECT_EQ(read_all(out), kOld);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// Writing a folder of files among files already there.
struct Among {
  const char* what;
  std::string command;  // {dir} the folder, {in} a folder holding b.block
  int code;
  const char* replaced;  // a file there before that the command writes, or null
};

void PrintTo(const Among& c, std::ostream* os) { *os << c.what; }

class AmongFilesTest : public ::testing::TestWithParam<Among> {};

TEST_P(AmongFilesTest, ReplacesOnlyItsOwnFilesAndOnlyWhenTold) {
  const Among c = GetParam();
  std::string pattern = (fs::temp_directory_path() / "intro-among-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern, dir = root / "dir";
  // The texts folder is made beforehand because write_all creates files but not their parent
  // folders.
  fs::create_directories(dir / "texts");
  fs::create_directories(root / "in");
  ASSERT_EQ(base::write_output_file((root / "in/b.block").string(), data::builtin()), "");
  write_all(dir / "notes.txt", kOld);
  if (c.replaced != nullptr) write_all(dir / c.replaced, kOld);
  const std::vector<std::string> before = listing(dir);
  const CommandResult r = run_command(replace(replace(c.command, "{dir}", dir.string()), "{in}", (root / "in").string()));
  EXPECT_EQ(r.exit_code, c.code) << r.output;
  EXPECT_EQ(read_all(dir / "notes.txt"), kOld) << "a file the command does not write was touched";
  if (c.code != 0) {
    EXPECT_EQ(listing(dir), before);
    if (c.replaced != nullptr) {
      EXPECT_EQ(read_all(dir / c.replaced), kOld);
    }
  } else if (c.replaced != nullptr) {
    // When the command succeeds, the old file of the same name must have new content; a success
    // with replaced null checks only that notes.txt is untouched.
    EXPECT_NE(read_all(dir / c.replaced), kOld);
  }
  std::error_code ec;
  fs::remove_all(root, ec);
}

// The replaced names are ones the command would write itself: with the pattern f%02d.png, frame 3
// is f03.png. In these cases a refusal by dump exits with 1 and one by record with 2.
INSTANTIATE_TEST_SUITE_P(
    Folders, AmongFilesTest,
    ::testing::Values(
        Among{"dump refuses a folder that holds files", std::string(INTRO_KIT) + " dump {in}/b.block {dir}", 1,
              "texts/scroller1.txt"},
        Among{"dump with force replaces its own files", std::string(INTRO_KIT) + " dump --force {in}/b.block {dir}",
              0, "texts/scroller1.txt"},
        Among{"frames refuse a folder that holds files", std::string(INTRO_KIT) + " record --key-at 5 --frames {dir}",
              2, nullptr},
        Among{"frames with force replace frames of their names",
              std::string(INTRO_KIT) + " record --key-at 5 --force --frames {dir}", 0, "00003.png"},
        Among{"a frame pattern goes beside files that are not its frames",
              std::string(INTRO_KIT) + " record --key-at 5 -o {dir}/f%02d.png", 0, nullptr},
        Among{"a frame pattern refuses to mix with its old frames",
              std::string(INTRO_KIT) + " record --key-at 5 -o {dir}/f%02d.png", 2, "f03.png"}),
    case_name<Among>);

}  // namespace
}  // namespace intro::testing
