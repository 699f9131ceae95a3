// Helpers for the DOS tests: headless DOSBox runs, and the same runs on the
// simulated PC, digested pass by pass as INTROD.EXE digests them.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command.hpp"
#include "core/intro.hpp"
#include "frame/back_buffer.hpp"
#include "kit/block_io.hpp"
#include "kit/kit_support.hpp"
#include "platform/dos/pass_digest.hpp"
#include "platform/sim/sim_pc.hpp"

namespace intro::testing {

// INTRO_DOS_DIR is empty when the build has no DOS part.
inline std::filesystem::path dos_build_dir() { return INTRO_DOS_DIR; }

#define INTRO_SKIP_WITHOUT_DOS()                                                  \
  do {                                                                            \
    if (std::string(INTRO_DOS_DIR).empty()) GTEST_SKIP() << "built without the DOS build"; \
    if (std::string(INTRO_DOSBOX).empty()) GTEST_SKIP() << "no dosbox (tools/setup.sh test)"; \
  } while (false)

// A .COM program that puts Enter into the BIOS keyboard buffer and ends:
//   mov ah, 05h / mov cx, 1C0Dh / int 16h / mov ax, 4C00h / int 21h
inline const std::vector<std::uint8_t> kStuffEnterCom = {0xB4, 0x05, 0xB9, 0x0D, 0x1C, 0xCD,
                                                         0x16, 0xB8, 0x00, 0x4C, 0xCD, 0x21};

struct DosboxRun {
  std::string console;   // what the program wrote to standard output (MSG.TXT)
  std::string errorlevel;  // "ZERO" or "NONZERO", from the batch file
  std::string probe;     // PROBE.TXT, when the program was INTROD.EXE
  std::string log;       // DOSBox's own output, for failures
  std::string capture;   // the .wav DOSBox recorded, with capture_sound
};

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A .COM program that waits for a key: mov ah, 00h / int 16h / mov ax, 4C00h / int 21h
inline const std::vector<std::uint8_t> kWaitKeyCom = {0xB4, 0x00, 0xCD, 0x16, 0xB8, 0x00, 0x4C, 0xCD, 0x21};

// A .COM program that waits a second (18 BIOS ticks), so that a capture records what follows a run:
//   mov ah, 0 / int 1Ah / mov bx, dx / add bx, 18 / again: mov ah, 0 / int 1Ah / cmp dx, bx / jb again / exit
inline const std::vector<std::uint8_t> kWaitSecondCom = {0xB4, 0x00, 0xCD, 0x1A, 0x89, 0xD3, 0x83, 0xC3,
                                                         0x12, 0xB4, 0x00, 0xCD, 0x1A, 0x39, 0xDA, 0x72,
                                                         0xF8, 0xB8, 0x00, 0x4C, 0xCD, 0x21};

struct DosboxSetup {
  int cycles = 30000;
  std::string before;           // DOS command lines run first
  std::string sound_blaster = "none";  // DOSBox's sbtype: none, sb16, sb2, ...
  int sound_blaster_irq = 7;           // and its IRQ, which DOSBox's BLASTER gives
  // Record DOSBox's audio output to cap/*.wav: DOSBox runs in its own Xvfb,
  // the test starts the capture with DOSBox's key for it (Ctrl+F6) while
  // WAITKEY.COM holds the run, then lets it go on with a space.
  bool capture_sound = false;
  // Type Enter into DOSBox's window (the keyboard, its IRQ 1, the BIOS) every
  // 0.3 s until DOSBox has ended: a key as a user types it, not stuffed into
  // the BIOS's buffer. DOSBox runs in its own Xvfb, as for capture_sound.
  bool type_keys = false;
};

inline bool have_sound_capture() { return have_program("Xvfb") && have_program("xdotool"); }

// Runs `command` (a DOS command line) in headless DOSBox as `setup` says,
// with the files of `dir`/c on drive C: first the lines of `before`, then the
// command with its output redirected, then ERRORLEVEL written down.
inline DosboxRun run_in_dosbox(const ScratchDir& dir, const std::string& command, const DosboxSetup& setup) {
  const std::filesystem::path c = dir / "c";
  std::filesystem::create_directories(c);
  std::filesystem::create_directories(dir / "cap");
  std::string before = setup.before;
  if (setup.capture_sound) {
    std::ofstream(c / "WAITKEY.COM", std::ios::binary)
        .write(reinterpret_cast<const char*>(kWaitKeyCom.data()), static_cast<std::streamsize>(kWaitKeyCom.size()));
    std::ofstream(c / "WAIT1S.COM", std::ios::binary)
        .write(reinterpret_cast<const char*>(kWaitSecondCom.data()), static_cast<std::streamsize>(kWaitSecondCom.size()));
    before = "WAITKEY.COM\n" + before;
  }
  const std::string after = setup.capture_sound ? "WAIT1S.COM\n" : "";
  std::ofstream(dir / "dosbox.conf") << "[sdl]\nfullscreen=false\noutput=surface\n"
                                     << "[dosbox]\nmachine=svga_s3\nmemsize=16\ncaptures=" << (dir / "cap").string()
                                     << "\n[render]\nframeskip=0\n[cpu]\ncore=normal\ncputype=auto\ncycles="
                                     << (setup.cycles == 0 ? std::string("auto") : "fixed " + std::to_string(setup.cycles))
                                     << "\n[mixer]\nnosound=true\nrate=22050\n[speaker]\npcspeaker=false\ntandy=off\n"
                                     << "disney=false\n[sblaster]\nsbtype=" << setup.sound_blaster
                                     << "\nirq=" << setup.sound_blaster_irq << "\n[gus]\ngus=false\n[midi]\nmpu401=none\n"
                                     << "mididevice=none\n[dos]\nxms=true\nems=false\numb=true\nkeyboardlayout=none\n"
                                     << "[autoexec]\n@echo off\nmount c " << c.string() << "\nc:\n"
                                     << before << command << " > MSG.TXT\n"
                                     << "if errorlevel 1 echo NONZERO> RC.TXT\n"
                                     << "if not errorlevel 1 echo ZERO> RC.TXT\n" << after << "exit\n";
  // HOME in the scratch folder: DOSBox writes a default configuration there.
  const std::string dosbox = "HOME='" + dir.path().string() + "' SDL_AUDIODRIVER=dummy timeout 120 '" +
                             INTRO_DOSBOX + "' -conf dosbox.conf -noconsole";
  std::string script = "cd '" + dir.path().string() + "' && SDL_VIDEODRIVER=dummy " + dosbox;
  if (setup.capture_sound || setup.type_keys) {
    // Its own X server on a display it picks itself, so tests run side by side.
    script = "cd '" + dir.path().string() + "' && exec 3> display && { Xvfb -displayfd 3 -screen 0 800x600x24 "
             "-nolisten tcp 2>/dev/null & x=$!; } && exec 3>&- && "
             // On a busy machine the server may take seconds to come up and to take connections.
             "for i in $(seq 600); do [ -s display ] && break; sleep 0.1; done && export DISPLAY=:$(cat display) && "
             "for i in $(seq 300); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done && "
             "{ " + dosbox + " & d=$!; } && "
             "w=$(timeout 20 xdotool search --sync --name DOSBox | head -1) && " +
             std::string(setup.capture_sound
                             // Ctrl+F6 again only while no capture file has appeared (it toggles).
                             ? "for i in $(seq 20); do xdotool key --window \"$w\" ctrl+F6; "
                               "for j in $(seq 10); do ls cap/*.wav >/dev/null 2>&1 && break 2; sleep 0.2; done; done; "
                               "xdotool key --window \"$w\" space; "
                             : "") +
             (setup.type_keys ? "while kill -0 $d 2>/dev/null; do xdotool key --window \"$w\" Return; sleep 0.3; done; "
                              : "") +
             "wait $d; r=$?; kill $x; exit $r";
  }
  const CommandResult r = run_command(script);
  DosboxRun run;
  run.console = read_text(c / "MSG.TXT");
  run.errorlevel = read_text(c / "RC.TXT");
  while (!run.errorlevel.empty() && std::isspace(static_cast<unsigned char>(run.errorlevel.back()))) {
    run.errorlevel.pop_back();
  }
  run.probe = read_text(c / "PROBE.TXT");
  run.log = "dosbox exit " + std::to_string(r.exit_code) + ": " + r.output;
  for (const auto& e : std::filesystem::directory_iterator(dir / "cap")) {
    if (e.path().extension() == ".wav") run.capture = read_text(e.path());
  }
  return run;
}

inline DosboxRun run_in_dosbox(const ScratchDir& dir, const std::string& command, int cycles = 30000,
                               const std::string& before = "") {
  DosboxSetup setup;
  setup.cycles = cycles;
  setup.before = before;
  return run_in_dosbox(dir, command, setup);
}

// PROBE.TXT's "pass K XXXXXXXX" lines, in order.
inline std::vector<std::uint32_t> probe_digests(const std::string& probe) {
  std::vector<std::uint32_t> out;
  std::istringstream in(probe);
  std::string word;
  std::uint32_t k = 0;
  std::string hex;
  while (in >> word) {
    if (word == "pass" && in >> k >> hex) out.push_back(static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16)));
  }
  return out;
}

inline std::uint32_t digest_of(std::span<const std::uint8_t, kPaletteBytes> dac,
                               std::span<const std::uint8_t, kScreenBytes> screen) {
  using platform::dos::digest_words;
  return digest_words(digest_words(platform::dos::kDigestStart, dac.data(), dac.size()), screen.data(),
                      screen.size());
}

// The run on the simulated PC: a key typed at the end of pass `passes`, as
// INTROD.EXE /K stuffs it; the digest at the end of every pass, and of every
// refresh the display shows.
struct NativeRun {
  std::vector<std::uint32_t> pass_digests;
  std::vector<std::uint32_t> pass_refreshes;  // the refresh each pass ended in
  std::vector<std::uint32_t> refresh_digests;  // by refresh number
  std::string console;
  std::uint8_t exit_code = 0xFF;
};

class PassWatcher final : public Pc, public platform::sim::SnapshotSink {
 public:
  PassWatcher(std::uint32_t key_after, NativeRun& run) : key_after_(key_after), run_(run) { sim_.add_sink(this); }
  platform::sim::SimPc& sim() { return sim_; }

  void on_snapshot(const platform::sim::Snapshot& s) override {
    if (run_.refresh_digests.size() <= s.refresh) run_.refresh_digests.resize(s.refresh + 1);
    run_.refresh_digests[s.refresh] = digest_of(s.dac, s.screen);
  }
  void set_video_mode(VideoMode mode) override { sim_.set_video_mode(mode); }
  void set_dac_block(DacBlock colours) override { sim_.set_dac_block(colours); }
  ScreenSpan screen() override { return sim_.screen(); }
  bool in_retrace() override { return sim_.in_retrace(); }
  void wait_retrace_start() override { sim_.wait_retrace_start(); }
  void wait_in_retrace() override { sim_.wait_in_retrace(); }
  void write_dac_index(std::uint8_t index) override { sim_.write_dac_index(index); }
  void write_dac_data(std::span<const std::uint8_t> bytes) override { sim_.write_dac_data(bytes); }
  bool key_waiting() override {
    run_.pass_digests.push_back(digest_of(sim_.dac(), sim_.screen()));
    run_.pass_refreshes.push_back(sim_.refresh());
    if (run_.pass_digests.size() == key_after_) sim_.press_key_now();
    return sim_.key_waiting();
  }
  std::uint16_t read_key() override { return sim_.read_key(); }
  void display_string(std::span<const std::uint8_t> text) override { sim_.display_string(text); }
  void terminate(std::uint8_t code) override { sim_.terminate(code); }

 private:
  platform::sim::SimPc sim_;
  std::uint32_t key_after_;
  NativeRun& run_;
};

inline NativeRun run_natively(std::span<const std::uint8_t, kBlockBytes> block, std::uint32_t key_after) {
  NativeRun run;
  auto copy = kit::make_block();
  std::copy(block.begin(), block.end(), copy->begin());
  auto back = std::make_unique<BackBuffer>();
  PassWatcher pc(key_after, run);
  if (key_after == 0) pc.sim().press_key_at(0);
  Intro intro{IntroData(*copy), *back, pc};
  run_intro(intro);
  run.console = pc.sim().console();
  run.exit_code = pc.sim().exit_code().value_or(0xFF);
  return run;
}

}  // namespace intro::testing
