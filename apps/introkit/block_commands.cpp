// introkit's block commands: build, check, show, dump.
#include "introkit/block_commands.hpp"

#include "allow_outside.hpp"
#include "exit_codes.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "kit/block_io.hpp"
#include "kit/defaults.hpp"
#include "kit/dump.hpp"
#include "kit/fade_warnings.hpp"
#include "kit/intro_source.hpp"
#include "kit/describe.hpp"
#include "kit/manifest.hpp"
#include "kit/music_description.hpp"
#include "kit/source_error.hpp"
#include "kit/terminal_text.hpp"
#include "base/output_file.hpp"

namespace intro::kit {
namespace {

using cli::kExitRefused;
using cli::kExitUsage;

// Gives introkit its build, check, show and dump commands. add_block_commands ties their options
// to one shared Options, and the callbacks only store which function to run, so the work starts
// after the whole command line has been accepted. show and dump get their block through
// load_checked, which turns away a block that breaks a limit; check loads for itself because it
// has to list what is broken. Results go to stdout, while warnings and refusals go to stderr.
struct Options {
  std::string manifest;
  std::string output;
  std::string block;
  std::string dir;
  bool json = false;
  bool force = false;
  bool allow_outside = false;
  std::string (*music_refusal)(const audio::Music&) = nullptr;
  std::string (*music_warning)(const audio::Music&) = nullptr;
};

Options& options() {
  // Lives until the program ends, which the option bindings need: CLI11 writes through references
  // to these fields during the parse, long after add_block_commands has returned.
  static Options o;
  return o;
}

// Takes raw text and passes it through terminal_text itself, so callers must not do so first. An
// empty list prints nothing, which lets callers pass warnings without a test.
void print_errors(const std::vector<std::string>& errors) {
  for (const std::string& e : errors) std::fprintf(stderr, "introkit: %s\n", terminal_text(e).c_str());
}

// A block file that passes every limit, or a manifest built in memory; null
// after saying why not, with the exit code of the refusal in `code`: 2 a
// file that cannot be read or is not a block at all, 1 a block that breaks a
// limit (as check reports them) or a manifest with an error.
std::unique_ptr<Block> load_checked(const std::string& path, int& code,
                                    std::optional<audio::Music>* music = nullptr) {
  if (is_manifest(path)) {
    LoadedBlock built = load_intro_source(path, {options().allow_outside});
    print_errors(built.warnings);
    print_errors(built.errors);
    // Set even when the build succeeds; callers look at it only when the returned block is null.
    code = built.not_a_block ? kExitUsage : kExitRefused;
    // A block file never reaches this line, so the caller's music stays empty for one. dump passes
    // no pointer and the music is dropped.
    if (music != nullptr) *music = std::move(built.music);
    return std::move(built.block);
  }
  LoadedBlock loaded = load_block_file(path, false);
  if (!loaded.block) {
    print_errors(loaded.errors);
    code = kExitUsage;
    return nullptr;
  }
  // A file can load as a block and still break limits. The separate test is what gives such a
  // block 1, where an unreadable file gets 2.
  if (!block_violations(*loaded.block).empty()) {
    const std::string name = terminal_text(path);
    std::fprintf(stderr, "introkit: %s: breaks the block's limits; introkit check %s lists them\n", name.c_str(),
                 name.c_str());
    code = kExitRefused;
    return nullptr;
  }
  return std::move(loaded.block);
}

int run_build() {
  const Options& o = options();
  try {
    BuildNotes notes;
    // Throws SourceError on a wrong source, which skips the write below, so a failed build leaves
    // an existing output file as it was.
    const std::unique_ptr<Block> block = build_block(o.manifest, BuildOptions{o.allow_outside}, &notes);
    print_errors(notes.warnings);
    const std::string err = base::write_output_file(o.output, *block);
    if (!err.empty()) {
      print_errors({err});
      return 1;
    }
    return 0;
  } catch (const SourceError& e) {
    print_errors({e.what()});
    return 1;
  }
}

// Every broken limit on stdout, one a line (a manifest's errors as build
// gives them); one line saying so when there is none.
int run_check() {
  const std::string& path = options().block;
  const std::string name = terminal_text(path);
  if (is_manifest(path)) {
    // Only check hands over the two music hooks, so a manifest's music can be refused or warned
    // about here while build accepts the same manifest.
    BuildOptions build{options().allow_outside};
    build.music_refusal = options().music_refusal;
    build.music_warning = options().music_warning;
    const LoadedBlock built = load_intro_source(path, build);
    print_errors(built.warnings);
    // Without a manifest to judge there is no result, so the errors go to stderr with 2. Errors
    // found in a manifest are the result of the check and go to stdout below.
    if (built.not_a_block) {
      print_errors(built.errors);
      return kExitUsage;
    }
    for (const std::string& e : built.errors) std::printf("%s\n", terminal_text(e).c_str());
    if (!built.block) return kExitRefused;
    std::printf("%s: builds; the block keeps every limit\n", name.c_str());
    return cli::kExitDone;
  }
  LoadedBlock loaded = load_block_file(path, false);
  if (!loaded.block) {
    print_errors(loaded.errors);
    return kExitUsage;
  }
  const std::vector<std::string> violations = block_violations(*loaded.block);
  // A block's violations do not name the file, so it is put before each; a manifest's errors are
  // printed as they come.
  for (const std::string& v : violations) std::printf("%s: %s\n", name.c_str(), v.c_str());
  // Printed for a broken block too, and never changes the exit code. The fade warnings further
  // down are reached only when no limit is broken.
  if (const std::string w = terminator_warning(*loaded.block); !w.empty()) print_errors({path + ": " + w});
  if (!violations.empty()) return kExitRefused;
  for (const FadeWarning& w : fade_warnings(ConstIntroData(*loaded.block))) print_errors({path + ": warning: " + w.text});
  std::printf("%s: a block that keeps every limit\n", name.c_str());
  return cli::kExitDone;
}

int run_show() {
  int code = 0;
  std::optional<audio::Music> music;
  const std::unique_ptr<Block> block = load_checked(options().block, code, &music);
  if (!block) return code;
  std::string out = options().json ? describe_json(*block) : describe_text(*block);
  // The closing brace is cut off and written again after the new member: {"a": 1} followed by a
  // newline becomes {"a": 1, then "music" and its value on the next line, then }. This relies on
  // describe_json ending in the object's own brace and holding at least one member, or the added
  // comma would be invalid.
  if (options().json) {
    // The block's object, and the music beside it as its last member.
    out.erase(out.rfind('}'));
    while (!out.empty() && out.back() == '\n') out.pop_back();
    out += ",\n  \"music\": " + music_json(music) + "\n}\n";
  } else {
    out += "\n" + music_text(music);
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}

int run_dump() {
  int code = 0;
  // No music is asked for, since a dump is made from the block alone.
  const std::unique_ptr<Block> block = load_checked(options().block, code);
  if (!block) return code;
  // Catches any standard exception, not just SourceError, so a failure while writing the folder
  // also ends as a message and exit code 1.
  try {
    dump_block(*block, options().dir, options().force);
    const std::string dir = terminal_text(options().dir);
    std::printf("%s: sources written; introkit build %s/intro.toml -o BLOCK makes the block again "
                "(a block has no music: name a module in intro.toml's [music] to play one with it)\n",
                dir.c_str(), dir.c_str());
    return 0;
  } catch (const std::exception& e) {
    print_errors({e.what()});
    return 1;
  }
}

}  // namespace

void add_block_commands(CLI::App& app, std::function<int()>& action,
                        std::string (*music_refusal)(const audio::Music&),
                        std::string (*music_warning)(const audio::Music&)) {
  // A reference to the shared object, not a copy: binding options to a local would leave CLI11
  // writing to a dead variable.
  Options& o = options();
  o.music_refusal = music_refusal;
  o.music_warning = music_warning;

  auto* build = app.add_subcommand(
      "build", "make a block from a TOML manifest that names the picture, five fonts, two scroll texts, the "
               "closing message and the settings; refused with file, line and column if any source is wrong or "
               "the block would break a limit (nothing is written then)");
  // ExistingFile makes a missing manifest fail in the parse. The other commands have no such check
  // and leave a missing file to the loader.
  build->add_option("MANIFEST", o.manifest, "the manifest (.toml); paths in it are relative to its folder")
      ->required()
      ->check(CLI::ExistingFile);
  build->add_option("-o,--output", o.output, "the block file to write (105,885 bytes), - for standard output")
      ->required()
      ->type_name("BLOCK");
  cli::add_allow_outside(*build, o.allow_outside);
  // Runs inside app.parse, so it stores the function instead of calling it. `action` is captured
  // by reference and has to outlive the parse; introkit's main owns it and calls it afterwards.
  build->callback([&action] { action = run_build; });

  auto* check = app.add_subcommand(
      "check", "check every limit of a block, or build a manifest in memory and check it; each broken limit on its "
               "own line (a block's with field, offset, value and limit, a manifest's at its file, line and column); "
               "one line when all is well; exit 1 if any is broken, 0 if none");
  // check, show and dump all write to the same field, which works because main allows at most one
  // subcommand in a run.
  check->add_option("SOURCE", o.block, "the block file or manifest (.toml)")->required()->type_name("BLOCK|MANIFEST");
  cli::add_allow_outside(*check, o.allow_outside);
  check->callback([&action] { action = run_check; });

  auto* show = app.add_subcommand(
      "show", "print a block's settings, fonts (as samples), texts (in markup) and closing message");
  show->add_option("SOURCE", o.block, "the block file, or a manifest (.toml) built in memory")
      ->required()
      ->type_name("BLOCK|MANIFEST");
  cli::add_allow_outside(*show, o.allow_outside);
  show->add_flag("--json", o.json, "print one JSON object instead, for programs");
  show->callback([&action] { action = run_show; });

  auto* dump = app.add_subcommand(
      "dump", "write a block's sources into DIR: intro.toml, picture.png, fonts/*.txt and .png sheets, "
              "texts/*.txt in markup, raw/ for bytes with no editable form; introkit build DIR/intro.toml gives "
              "the block back byte for byte");
  dump->add_option("SOURCE", o.block, "the block file (it must pass check), or a manifest (.toml) built in memory")
      ->required()
      ->type_name("BLOCK|MANIFEST");
  cli::add_allow_outside(*dump, o.allow_outside);
  // CLI11 fills positionals in the order they were added, so this has to stay after SOURCE: in
  // "dump a.blk out", a.blk is the source and out the folder.
  dump->add_option("DIR", o.dir, "the folder to write (created if missing; refused if it holds files)")->required();
  dump->add_flag("--force", o.force, "write into a folder that holds files: replace the files of the dump, keep the others");
  dump->callback([&action] { action = run_dump; });
}

}  // namespace intro::kit
