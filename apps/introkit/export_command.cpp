// introkit export: the command line; the formats live in their own files.
#include "introkit/export_command.hpp"

#include <cstdio>
#include <optional>
#include <string>

#include "allow_outside.hpp"
#include "kit/export_exe.hpp"
#include "kit/export_html.hpp"
#include "kit/export_win.hpp"
#include "exit_codes.hpp"
#include "kit/intro_or_builtin.hpp"

namespace intro::kit {
namespace {

struct ExportOptions {
  std::string exe;
  std::string html;
  std::string win;
  std::string source;
  bool allow_outside = false;
  bool no_music = false;
};

int run_export(const ExportOptions& o) {
  const LoadedBlock chosen =
      load_intro_or_builtin(o.source.empty() ? std::nullopt : std::optional(o.source), {o.allow_outside});
  for (const std::string& w : chosen.warnings) std::fprintf(stderr, "introkit: %s\n", w.c_str());
  if (!chosen.block) {
    for (const std::string& e : chosen.errors) std::fprintf(stderr, "introkit: %s\n", e.c_str());
    std::fprintf(stderr, "introkit: %s: refused; nothing written\n", o.source.c_str());
    return chosen.not_a_block ? cli::kExitUsage : cli::kExitRefused;
  }
  const std::span<const std::uint8_t, kBlockBytes> block = *chosen.block;
  const audio::Music* music = chosen.music && !o.no_music ? &*chosen.music : nullptr;
  if (!o.exe.empty()) {
    if (const int code = export_exe(o.exe, block, music); code != 0) return code;
  }
  if (!o.win.empty()) {
    if (const int code = export_win(o.win, block, music); code != 0) return code;
  }
  if (!o.html.empty()) return export_html(o.html, block, chosen.name, chosen.music ? &*chosen.music : nullptr);
  return 0;
}

}  // namespace

void add_export_command(CLI::App& app, std::function<int()>& action) {
  static ExportOptions o;
  auto* cmd = app.add_subcommand(
      "export", "write an intro as a program or a page to hand on: --exe gives a DOS .EXE (INTRO.EXE with the "
                "intro's block) that runs in DOSBox or on a PC with a 386 and a VGA, --win a Windows program "
                "(64-bit, Windows 10 or later, nothing to install), --html one web page that plays it in any "
                "current browser, offline");
  cmd->add_option("--exe", o.exe, "the DOS program to write")->type_name("OUT.EXE");
  cmd->add_option("--win", o.win,
                  "the Windows program to write: one .exe with the intro and its music (any module introkit "
                  "reads), played in a window as intro plays it")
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
    if (o.exe.empty() && o.html.empty() && o.win.empty()) {
      throw CLI::RequiredError("--exe OUT.EXE, --win OUT.EXE or --html OUT.html");
    }
    action = [] { return run_export(o); };
  });
}

}  // namespace intro::kit
