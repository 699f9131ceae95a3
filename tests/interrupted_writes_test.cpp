// Writes cut short (a disk that fills part-way, a signal in the middle), files
// that are not the program's to replace, and names as long as a folder takes:
// what is on disk afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/output_file.hpp"
#include "data/builtin_block.hpp"
#include "case_names.hpp"
#include "command.hpp"
#include "core/intro_data.hpp"
#include "kit/block_io.hpp"
#include "kit/defaults.hpp"
#include "preload/slowed_run.hpp"

namespace intro::testing {
namespace {

namespace fs = std::filesystem;

const std::string kKit = INTRO_KIT;
const std::string kPlayer = INTRO_PLAYER;

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Every file and folder under `dir` with its bytes ("/" for a folder).
std::map<std::string, std::string> contents(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().lexically_relative(dir).string();
    out[name] = e.is_directory() ? "/" : read_file(e.path());
  }
  return out;
}

class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_ / "dir";
    fs::create_directories(dir_);
    fs::create_directories(scratch_ / "in");
    ASSERT_EQ(base::write_output_file((scratch_ / "in/builtin.block").string(), data::builtin()), "");
    // A block whose dump differs from the built-in one in every text.
    auto other = kit::make_block();
    std::copy(data::builtin().begin(), data::builtin().end(), other->begin());
    IntroData d(*other);
    kit::set_exit_message(d, "Another closing message");
    ASSERT_EQ(base::write_output_file((scratch_ / "in/other.block").string(), *other), "");
  }
  void TearDown() override {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }

  bool mount_tmpfs(const char* size) {
    const std::string options = std::string("size=") + size;
    if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
    mounted_ = true;
    return true;
  }

  // A dump of the built-in block in dir_/DIR, with the user's edit in it.
  fs::path edited_dump(const std::string& name = "intro") {
    const fs::path dump = dir_ / name;
    const CommandResult r = run_command(kKit + " dump " + quoted(scratch_ / "in/builtin.block") + " " + quoted(dump));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    std::ofstream(dump / "texts/scroller1.txt") << "the user's own edit\n";
    return dump;
  }

  std::string dump_other(const fs::path& into) const {
    return kKit + " dump --force " + quoted(scratch_ / "in/other.block") + " " + quoted(into);
  }

  ScratchDir scratch_{"intro-writes"};
  fs::path dir_;
  bool mounted_ = false;
};

using DumpAllOrNothingTest = ScratchTest;

// Into a folder there already, a dump puts its files in place together: a
// signal while the first of them is renamed waits until the last one is.
TEST_F(DumpAllOrNothingTest, ASignalWhileTheFilesArePutInPlaceWaitsUntilAllAre) {
  const fs::path dump = edited_dump();
  const fs::path finished = scratch_ / "finished";
  ASSERT_EQ(run_command(dump_other(finished)).exit_code, 0);
  const auto whole = contents(finished);
  const auto files = static_cast<int>(std::count_if(whole.begin(), whole.end(), [](const auto& f) { return f.second != "/"; }));
  // The renames before the files are put in place (the staging folder's own), counted in a copy.
  const fs::path copy = scratch_ / "copy";
  fs::copy(dump, copy, fs::copy_options::recursive);
  int before = 0;
  {
    SlowedRun counting(dump_other(copy), scratch_.path(), {SlowedRun::Call::rename});
    const int status = counting.finish();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << counting.output();
    before = counting.calls() - files;
    ASSERT_GE(before, 0);
  }
  SlowedRun run(dump_other(dump), scratch_.path(), {SlowedRun::Call::rename});
  for (int call = 0; call < before; ++call) {
    ASSERT_TRUE(run.next_call()) << run.output();
    run.release();
  }
  ASSERT_TRUE(run.next_call()) << run.output();
  run.send(SIGTERM);
  run.release();
  const int status = run.finish();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status << " " << run.output();
  EXPECT_EQ(run.calls(), before + files);
  EXPECT_EQ(contents(dump), whole);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "a hard link or temporary file stayed";
}

TEST_F(DumpAllOrNothingTest, ADiskThatFillsPartWayLeavesTheFolderAsItWas) {
  if (!mount_tmpfs("2m")) GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << "); needs root";
  const fs::path dump = edited_dump();
  // Room for the new sources written once (as a dump into a new folder
  // needs), not twice: a dump that replaced file by file would run out
  // with some of them replaced.
  std::uintmax_t dump_bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(dump)) {
    dump_bytes += e.is_regular_file() ? (e.file_size() + 4095) / 4096 * 4096 : 4096;
  }
  {
    std::ofstream filler(dir_ / "filler", std::ios::binary);
    const std::string page(4096, 'x');
    struct statvfs fs_info{};
    while (::statvfs(dir_.c_str(), &fs_info) == 0 && fs_info.f_bavail * fs_info.f_frsize > dump_bytes * 3 / 2) {
      filler.write(page.data(), page.size());
      filler.flush();
    }
  }
  const auto before = contents(dir_);
  const CommandResult r = run_command(dump_other(dump));
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find("no space left on"), std::string::npos) << r.output;
  EXPECT_EQ(contents(dir_), before) << r.output;
}

struct DumpSignal {
  const char* what;
  int signal;
  bool into_new_folder;
};

void PrintTo(const DumpSignal& c, std::ostream* os) { *os << c.what; }

class DumpSignalTest : public ScratchTest, public ::testing::WithParamInterface<DumpSignal> {};

// Stopped while each fsync in turn waits, the folder holds what it held, or
// the whole new dump, and nothing else.
TEST_P(DumpSignalTest, AtAnyPointLeavesTheFolderAsItWasOrTheWholeNewDump) {
  const DumpSignal c = GetParam();
  const fs::path dump = c.into_new_folder ? dir_ / "new" : edited_dump();
  const auto before = contents(dir_);
  // The whole new dump, made elsewhere.
  const fs::path finished = scratch_ / "finished";
  ASSERT_EQ(run_command(dump_other(finished)).exit_code, 0);
  const auto whole = contents(finished);
  int fsyncs = 0;
  {
    SlowedRun counting(dump_other(scratch_ / "count"), scratch_.path(), {SlowedRun::Call::fsync});
    const int status = counting.finish();
    fsyncs = counting.calls();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << counting.output();
    ASSERT_GT(fsyncs, 4);
  }
  for (int after = 1; after <= fsyncs; after += 3) {
    SlowedRun run(dump_other(dump), scratch_.path(), {SlowedRun::Call::fsync});
    for (int call = 1; call <= after && run.next_call(); ++call) {
      if (call == after) run.send(c.signal);
      run.release();
    }
    const int status = run.finish();
    ASSERT_FALSE(run.hung()) << run.output();
    ASSERT_TRUE(WIFSIGNALED(status) || WIFEXITED(status)) << run.output();
    const auto now = contents(dir_);
    if (now == before) continue;
    // It finished before the signal took effect: the new dump, whole.
    std::map<std::string, std::string> dumped;
    for (const auto& [name, bytes] : now) {
      if (c.into_new_folder ? name.rfind("new/", 0) == 0 : name.rfind("intro/", 0) == 0) {
        dumped[name.substr(name.find('/') + 1)] = bytes;
      }
    }
    EXPECT_EQ(dumped, whole) << "stopped after fsync " << after << " of " << fsyncs;
    fs::remove_all(dump);
    if (!c.into_new_folder) {
      ASSERT_EQ(run_command(kKit + " dump " + quoted(scratch_ / "in/builtin.block") + " " + quoted(dump)).exit_code, 0);
      std::ofstream(dump / "texts/scroller1.txt") << "the user's own edit\n";
    }
    ASSERT_EQ(contents(dir_), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, DumpSignalTest,
                         ::testing::Values(DumpSignal{"Ctrl C into a folder of sources", SIGINT, false},
                                           DumpSignal{"SIGTERM into a folder of sources", SIGTERM, false},
                                           DumpSignal{"a hang up into a new folder", SIGHUP, true}),
                         case_name<DumpSignal>);

// Every program that writes one file leaves the old one and no temporary
// file when a signal stops it in the middle of the write.
struct WriterSignal {
  const char* what;
  std::string command;  // {out} the file, {in} the folder of blocks
  int signal;
};

void PrintTo(const WriterSignal& c, std::ostream* os) { *os << c.what; }

class WriterSignalTest : public ScratchTest, public ::testing::WithParamInterface<WriterSignal> {};

std::string filled_in(std::string command, const std::map<std::string, std::string>& names) {
  for (const auto& [from, to] : names) {
    for (auto at = command.find(from); at != std::string::npos; at = command.find(from)) command.replace(at, from.size(), to);
  }
  return command;
}

// The signal comes while the file's first fsync waits: before it is put in place.
TEST_P(WriterSignalTest, LeavesTheOldFileAndNoTemporaryOne) {
  const WriterSignal c = GetParam();
  const fs::path out = dir_ / "out";
  std::ofstream(out) << "what was there before";
  const std::string command = filled_in(c.command, {{"{out}", quoted(out)}, {"{in}", quoted(scratch_ / "in")}});
  SlowedRun run(command, scratch_.path(), {SlowedRun::Call::fsync});
  ASSERT_TRUE(run.next_call()) << run.output();
  run.send(c.signal);
  run.release();
  const int status = run.finish();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status << " " << run.output();
  EXPECT_EQ(contents(dir_), (std::map<std::string, std::string>{{"out", "what was there before"}}));
}

const std::string kAudio = kPlayer + " --headless --key-at 10 --audio {out}";
const std::string kGif = kKit + " record --key-at 10 --format gif -o {out}";
const std::string kDumpBlock = kPlayer + " --dump-block {out}";
const std::string kHtml = kKit + " export --html {out} {in}/builtin.block";

INSTANTIATE_TEST_SUITE_P(
    Signals, WriterSignalTest,
    ::testing::Values(
        WriterSignal{"build on Ctrl C", kKit + " build " INTRO_SOURCE_DIR "/data/intro.toml -o {out}", SIGINT},
        WriterSignal{"export html on SIGTERM", kHtml, SIGTERM},
        WriterSignal{"export exe on a hang up", kKit + " export --exe {out} {in}/builtin.block", SIGHUP},
        WriterSignal{"dump block on SIGQUIT", kDumpBlock, SIGQUIT},
        // What ulimit -f, kill -USR1, a timer and a closed pipe send.
        WriterSignal{"audio on SIGXFSZ", kAudio, SIGXFSZ},
        WriterSignal{"audio on SIGUSR1", kAudio, SIGUSR1},
        WriterSignal{"audio on SIGALRM", kAudio, SIGALRM},
        WriterSignal{"audio on SIGPIPE", kAudio, SIGPIPE},
        WriterSignal{"gif on SIGXFSZ", kGif, SIGXFSZ},
        WriterSignal{"gif on SIGUSR1", kGif, SIGUSR1},
        WriterSignal{"gif on SIGALRM", kGif, SIGALRM},
        WriterSignal{"gif on SIGPIPE", kGif, SIGPIPE},
        WriterSignal{"dump block on SIGXFSZ", kDumpBlock, SIGXFSZ},
        WriterSignal{"dump block on SIGUSR2", kDumpBlock, SIGUSR2},
        WriterSignal{"dump block on SIGALRM", kDumpBlock, SIGALRM},
        WriterSignal{"dump block on SIGPIPE", kDumpBlock, SIGPIPE},
        WriterSignal{"export html on SIGXFSZ", kHtml, SIGXFSZ},
        WriterSignal{"export html on SIGUSR1", kHtml, SIGUSR1},
        WriterSignal{"export html on SIGVTALRM", kHtml, SIGVTALRM},
        WriterSignal{"export html on SIGPROF", kHtml, SIGPROF},
        WriterSignal{"export html on SIGPIPE", kHtml, SIGPIPE}),
    case_name<WriterSignal>);

// A file larger than ulimit -f allows: told with its name, exit 1, the old
// file kept and no temporary one left. (bash's ulimit -f counts KiB.)
struct SizeLimited {
  const char* what;
  std::string command;   // as for WriterSignal
  std::string message;   // {out} the file
};

void PrintTo(const SizeLimited& c, std::ostream* os) { *os << c.what; }

class FileSizeLimitTest : public ScratchTest, public ::testing::WithParamInterface<SizeLimited> {};

TEST_P(FileSizeLimitTest, IsToldWithTheFileAndLeavesTheOldOne) {
  const SizeLimited c = GetParam();
  const fs::path out = dir_ / "out";
  std::ofstream(out) << "what was there before";
  const std::map<std::string, std::string> names{{"{out}", out.string()}, {"{in}", (scratch_ / "in").string()}};
  const CommandResult r = run_command("bash -c 'ulimit -f 16 && exec " + filled_in(c.command, names) + "'");
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_EQ(r.output.substr(0, r.output.find('\n')), filled_in(c.message, names)) << r.output;  // the cause first
  EXPECT_EQ(contents(dir_), (std::map<std::string, std::string>{{"out", "what was there before"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, FileSizeLimitTest,
    ::testing::Values(
        SizeLimited{"audio", kAudio, "intro: {out}: file too large for the limit set by ulimit -f"},
        SizeLimited{"gif", kGif, "introkit record: {out}: file too large for the limit set by ulimit -f"},
        SizeLimited{"dump block", kDumpBlock, "intro: {out}: file too large for the limit set by ulimit -f"},
        SizeLimited{"export html", kHtml, "introkit: {out}: file too large for the limit set by ulimit -f"}),
    case_name<SizeLimited>);

// Files that were not the user's to replace, and the bits a new file must not take.
struct Protected {
  const char* what;
  mode_t mode;
  bool owned_by_root;
  bool as_nobody;           // run as a user without rights (the folder is theirs)
  bool refused;
  mode_t mode_after;        // when not refused
};

void PrintTo(const Protected& c, std::ostream* os) { *os << c.what; }

class ProtectedFileTest : public ScratchTest, public ::testing::WithParamInterface<Protected> {};

TEST_P(ProtectedFileTest, IsRefusedWithTheReasonOrReplacedWithoutSpecialBits) {
  const Protected c = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make files of other owners";
  constexpr uid_t kNobody = 65534;
  const fs::path out = dir_ / "out.block";
  std::ofstream(out) << "what was there before";
  ASSERT_EQ(::chmod(out.c_str(), c.mode), 0);
  ASSERT_EQ(::chown(out.c_str(), c.owned_by_root ? 0 : kNobody, c.owned_by_root ? 0 : kNobody), 0);
  ASSERT_EQ(::chmod(out.c_str(), c.mode), 0);  // chown clears set-user-ID
  if (c.as_nobody) {
    ASSERT_EQ(::chown(dir_.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(scratch_.path().c_str(), 0755), 0);
  }
  const std::string build = kPlayer + " --dump-block " + quoted(out);
  const CommandResult r = run_command(c.as_nobody ? "setpriv --reuid=65534 --regid=65534 --clear-groups " + build : build);
  struct stat st{};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  if (c.refused) {
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_EQ(r.output, "intro: " + out.string() + ": is write-protected, so it is not replaced; make it writable first to replace it\n");
    EXPECT_EQ(read_file(out), "what was there before");
    EXPECT_EQ(st.st_uid, c.owned_by_root ? 0u : kNobody);
  } else {
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(read_file(out).size(), kBlockBytes);
    EXPECT_EQ(st.st_mode & 07777, c.mode_after);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "a temporary file stayed";
}

INSTANTIATE_TEST_SUITE_P(
    Files, ProtectedFileTest,
    ::testing::Values(Protected{"read only, for root too", 0444, true, false, true, 0},
                      Protected{"read only, for its owner", 0444, false, true, true, 0},
                      Protected{"root's own, for another user in their folder", 0644, true, true, true, 0},
                      Protected{"writable by its group only, which root replaces", 0464, true, false, false, 0464},
                      Protected{"root's private one, for another user", 0600, true, true, true, 0},
                      Protected{"set user ID, which the new file loses", 04755, true, false, false, 0755},
                      Protected{"set group ID and sticky, which the new file loses", 03775, true, false, false, 0775}),
    case_name<Protected>);

// A name as long as a folder takes (255 bytes) is written as any other: the
// temporary names beside it are cut to fit.
TEST_F(ScratchTest, NamesUpTo255BytesAreWrittenAndLeaveNoTemporaryName) {
  for (const std::size_t length : {248u, 255u}) {
    const std::string name(length, 'n');
    for (const std::string& command : {kPlayer + " --dump-block " + quoted(dir_ / name),
                                       kKit + " dump " + quoted(scratch_ / "in/builtin.block") + " " +
                                           quoted(dir_ / std::string(length, 'd'))}) {
      const CommandResult r = run_command(command);
      EXPECT_EQ(r.exit_code, 0) << length << ": " << r.output;
    }
    EXPECT_EQ(fs::file_size(dir_ / name), kBlockBytes);
    EXPECT_TRUE(fs::exists(dir_ / std::string(length, 'd') / "intro.toml"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2) << length;
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
}

}  // namespace
}  // namespace intro::testing
