// introkit export: the command line; the formats live in their own files.
#include "introkit/export_command.hpp"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "allow_outside.hpp"
#include "base/output_file.hpp"
#include "kit/export_exe.hpp"
#include "kit/export_html.hpp"
#include "kit/export_win.hpp"
#include "exit_codes.hpp"
#include "kit/intro_or_builtin.hpp"
#include "kit/terminal_text.hpp"

namespace intro::kit {
namespace {

// Turns one intro into a DOS program, a Windows program, a web page or several of these in one
// run. Parsing fills a single static set of options and stores an action; when that runs, it
// rejects clashing paths, loads the block and its music, then makes each requested output in
// memory. Only when each of them has been made does the list go to the writer, which commits the
// files together. Messages go to stderr through terminal_text, and the return value is the
// process's exit code.
struct ExportOptions {
  std::string exe;
  std::string html;
  std::string win;
  std::string source;
  bool allow_outside = false;
  // Honoured by --exe and --win only; the page gets the music regardless.
  bool no_music = false;
};

// One output to write: its name, its bytes and how it is written.
struct Output {
  // The path as given on the command line; for the page it may be "-", the terminal.
  std::string name;
  std::vector<std::uint8_t> bytes;
  base::OutputRules rules;
};

// Writes every output or none: each is written in full beside its name
// first, and all are renamed into place together (an old file stays as it
// was when any of them fails). 0, or 1 after saying why.
int write_all(const std::vector<Output>& outputs) {
  // Held by pointer so that the addresses kept in `all` stay valid while this vector grows. An
  // early return destroys the files uncommitted.
  std::vector<std::unique_ptr<base::OutputFile>> files;
  std::vector<base::OutputFile*> all;
  auto refused = [&outputs](const std::string& why) {
    std::fprintf(stderr, "introkit: %s\n", terminal_text(why).c_str());
    std::string names;
    // Joins the names for one message: a.exe and b.html give "a.exe and b.html", since a failure
    // in one leaves them all unwritten.
    for (const Output& o : outputs) names += (names.empty() ? "" : " and ") + o.name;
    std::fprintf(stderr, "introkit: %s: not written\n", terminal_text(names).c_str());
    return cli::kExitRefused;
  };
  for (const Output& o : outputs) {
    files.push_back(std::make_unique<base::OutputFile>(o.name, o.rules));
    base::OutputFile& f = *files.back();
    if (f.file() == nullptr) return refused(f.error());
    if (!f.write(o.bytes)) return refused(f.error());
    all.push_back(&f);
  }
  // Reached only after each file has been opened and written without error; an empty string means
  // the commit succeeded.
  if (const std::string err = base::OutputFile::commit_together(all); !err.empty()) return refused(err);
  return cli::kExitDone;
}

// Compares the text first, then the resolved paths, so d/out.exe and d/./out.exe match when folder
// d exists. The weak form is needed because the outputs usually don't exist yet.
bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  return a == b || std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

int run_export(const ExportOptions& o) {
  const std::pair<const char*, const std::string*> names[] = {{"--exe", &o.exe}, {"--win", &o.win}, {"--html", &o.html}};
  // Checks each pair once: exe with win, exe with html, win with html. An output not asked for has
  // an empty path and is skipped. This comes before loading, so a clash costs no build.
  for (std::size_t i = 0; i < std::size(names); ++i) {
    for (std::size_t j = i + 1; j < std::size(names); ++j) {
      const std::string& a = *names[i].second;
      if (a.empty() || names[j].second->empty() || !same_file(a, *names[j].second)) continue;
      std::fprintf(stderr, "introkit export: %s and %s name the same file, %s; give each its own (nothing written)\n",
                   names[i].first, names[j].first, terminal_text(a).c_str());
      return cli::kExitUsage;
    }
  }
  // No SOURCE becomes nullopt, which selects the built-in intro.
  const LoadedBlock chosen =
      load_intro_or_builtin(o.source.empty() ? std::nullopt : std::optional(o.source), {o.allow_outside});
  for (const std::string& w : chosen.warnings) std::fprintf(stderr, "introkit: %s\n", terminal_text(w).c_str());
  if (!chosen.block) {
    for (const std::string& e : chosen.errors) std::fprintf(stderr, "introkit: %s\n", terminal_text(e).c_str());
    std::fprintf(stderr, "introkit: %s: refused; nothing written\n", terminal_text(o.source).c_str());
    // A source that isn't a block at all counts as a usage error; other load failures count as
    // refusals.
    return chosen.not_a_block ? cli::kExitUsage : cli::kExitRefused;
  }
  // A view into `chosen`, which must therefore outlive every use of it below; the music pointers
  // handed on also point there.
  const std::span<const std::uint8_t, kBlockBytes> block = *chosen.block;
  // Both are made in memory before either is written: a refusal leaves nothing behind.
  std::vector<Output> outputs;
  auto nothing_written = [](const std::string& why) {
    std::fprintf(stderr, "introkit: %s\nintrokit: refused; nothing written\n", terminal_text(why).c_str());
    return cli::kExitRefused;
  };
  if (!o.exe.empty()) {
    // A null pointer stands for no music, either because the intro has none or because --no-music
    // was given.
    ExeExport made = make_exe_export(block, chosen.music && !o.no_music ? &*chosen.music : nullptr);
    // Empty bytes are the sign of failure, with the reason in `error`; test them before they are
    // moved into `outputs`.
    if (made.bytes.empty()) return nothing_written(made.error);
    // Looks at the file name alone, without its folders. A warning doesn't stop the export.
    if (const std::string warning = dos_name_warning(std::filesystem::path(o.exe).filename().string()); !warning.empty()) {
      std::fprintf(stderr, "introkit: warning: %s\n", terminal_text(warning).c_str());
    }
    if (chosen.music && !o.no_music) {
      if (const std::string warning = dos_music_warning(*chosen.music); !warning.empty()) {
        std::fprintf(stderr, "introkit: warning: %s\n", terminal_text(warning).c_str());
      }
    }
    outputs.push_back({o.exe, std::move(made.bytes), {}});
  }
  if (!o.win.empty()) {
    WinExport made = make_win_export(block, chosen.music && !o.no_music ? &*chosen.music : nullptr);
    if (made.bytes.empty()) return nothing_written(made.error);
    if (const std::string warning = win_name_warning(std::filesystem::path(o.win).filename().string()); !warning.empty()) {
      std::fprintf(stderr, "introkit: warning: %s\n", terminal_text(warning).c_str());
    }
    outputs.push_back({o.win, std::move(made.bytes), {}});
  }
  if (!o.html.empty()) {
    HtmlExport made = make_html_export(block, chosen.name, chosen.music ? &*chosen.music : nullptr);
    // Printed before the page is tested, so the note is shown even when the export is then
    // refused.
    if (!made.note.empty()) std::fprintf(stderr, "introkit: export --html: %s\n", terminal_text(made.note).c_str());
    if (!made.page) return nothing_written("export --html: " + made.error);
    // Text: it may go to a terminal ("-") as well as to a file.
    outputs.push_back({o.html, std::vector<std::uint8_t>(made.page->begin(), made.page->end()), {.binary = false}});
  }
  return write_all(outputs);
}

}  // namespace

void add_export_command(CLI::App& app, std::function<int()>& action) {
  // Static because the parser writes into it through references after this function has returned,
  // and the stored action reads it later still.
  static ExportOptions o;
  auto* cmd = app.add_subcommand(
      "export", "write an intro as a program or a page to hand on: --exe gives a DOS .EXE (INTRO.EXE with the "
                "intro's block) that runs in DOSBox or on a PC with a 386 and a VGA, --win a Windows program "
                "(64-bit Windows 10 or later, nothing to install), --html one web page that plays it in any "
                "current browser, offline");
  cmd->add_option("--exe", o.exe, "the DOS program to write")->type_name("OUT.EXE");
  cmd->add_option("--win", o.win,
                  "the Windows program to write: one .exe with the intro and its music (MOD, S3M, XM or IT), "
                  "played in a window as intro plays it")
      ->type_name("OUT.EXE");
  cmd->add_option("--html", o.html,
                  "the web page to write: one self-contained HTML file with the intro's music (MOD, S3M, XM or IT), "
                  "titled by the manifest's [page] title or its folder")
      ->type_name("OUT.html");
  cmd->add_option("SOURCE", o.source,
                  "a block file, or a manifest (.toml) that is built first; checked either way "
                  "(default: the built-in intro)")
      ->check(CLI::ExistingFile)
      ->type_name("BLOCK|MANIFEST");
  cmd->add_flag("--no-music", o.no_music,
                "leave the music out (of --exe and --win): INTRO.EXE plays a ProTracker MOD (4 to 8 channels) on a "
                "Sound Blaster and refuses other modules");
  cli::add_allow_outside(*cmd, o.allow_outside);
  cmd->callback([&action] {
    // Each output option is optional by itself, so the parser can't demand one; this throws its
    // own error type when all three are missing.
    if (o.exe.empty() && o.html.empty() && o.win.empty()) {
      throw CLI::RequiredError("--exe OUT.EXE, --win OUT.EXE or --html OUT.html");
    }
    // Captures nothing, since `o` is static; the export starts when the caller invokes the action,
    // not during parsing.
    action = [] { return run_export(o); };
  });
}

}  // namespace intro::kit
