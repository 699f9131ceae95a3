// Composes the default intro's tune and writes it as a 4-channel ProTracker module.
// Make it again: cmake --build --preset default --target music (or see data/README.md).
//
// "Neon Horizon": synthwave for the sunset picture, in A minor, 125 BPM,
// Am - F - C - G. Every sound is synthesised here from plain arithmetic (no
// recorded sample, no library function whose last bit may differ between
// machines), so the module comes out byte for byte the same everywhere:
//
//   channel 1 (left)   bass: a soft sawtooth, octave-jumping eighth notes
//   channel 2 (right)  pad: two slightly detuned sawtooths, chords by arpeggio
//   channel 3 (right)  drums: kick, snare and hi-hat
//   channel 4 (left)   lead: a rounded pulse with vibrato on long notes
//
// Orders 0 (pad and bass), 1 (with drums), 2 and 3 (the theme), 4 and 5
// (the bridge: F - G - Em - Am over a walking bass, the lead answering), 6
// (the theme's answer again), which ends in a jump back to order 1, so that
// the drums go on when the song starts again, G resolving to Am. Every sample starts
// at zero, so that no note begins with a click. Only effects every
// ProTracker player knows are used: 0xy arpeggio, 4xy vibrato, Cxx volume,
// Bxx jump.
//
// The module is committed as data/music.mod; a test makes it again and compares.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "audio/mod_file.hpp"

namespace {

namespace mod = intro::audio::mod;

// Note indices into mod::kPeriods: C-1 is 0, C-2 is 12, C-3 is 24.
enum : int { C1 = 0, D1 = 2, E1 = 4, F1 = 5, G1 = 7, A1 = 9, B1 = 11 };
constexpr int oct(int note, int octave) { return note + 12 * (octave - 1); }

constexpr std::uint8_t kBass = 1, kPad = 2, kKick = 3, kSnare = 4, kHat = 5, kLead = 6;
constexpr std::size_t kBassChannel = 0, kPadChannel = 1, kDrumChannel = 2, kLeadChannel = 3;

std::int8_t clip(double v) {
  const double r = v < 0 ? v - 0.5 : v + 0.5;
  return static_cast<std::int8_t>(r > 127 ? 127 : r < -127 ? -127 : static_cast<int>(r));
}

// A sine of one turn `t` (0 to 1) from a polynomial: exact IEEE arithmetic
// only. It starts at 0, rising.
double sine(double t) {
  t += 0.25;
  t -= static_cast<double>(static_cast<long>(t));
  if (t < 0) t += 1;
  const double x = t < 0.5 ? t * 4 - 1 : 3 - t * 4;  // a triangle from -1 to 1
  return x * (1.5 - 0.5 * x * x);                    // rounded into a sine's shape
}

// A sawtooth falling from 1 to -1 over one turn, starting at 0 (half-way down).
double saw(double t) {
  t += 0.5;
  return 1.0 - 2.0 * (t - static_cast<double>(static_cast<long>(t)));
}

// The first `n` samples rise from 0: a drum's attack without a click.
double attack(int i, int n) { return i < n ? static_cast<double>(i) / n : 1.0; }

// A sawtooth of `length` bytes, one cycle, its highest harmonics softened.
mod::Sample bass() {
  mod::Sample s{"bass", {}, 46, 0, 64};
  for (int i = 0; i < 64; ++i) s.data.push_back(clip(100 * (0.8 * saw(i / 64.0) + 0.35 * sine(i / 64.0))));
  return s;
}

// 2,048 bytes: 64 cycles of one sawtooth and 65 of another, a slow chorus.
mod::Sample pad() {
  mod::Sample s{"pad", {}, 30, 0, 2048};
  for (int i = 0; i < 2048; ++i) s.data.push_back(clip(58 * (saw(i * 64 / 2048.0) + saw(i * 65 / 2048.0))));
  return s;
}

// A rounded pulse, 32 bytes a cycle, from the zero it crosses rising.
mod::Sample lead() {
  mod::Sample s{"lead", {}, 40, 0, 32};
  for (int i = 0; i < 32; ++i) {
    const double t = (i + 24) % 32 / 32.0;  // the rise from -0.6 to 1
    const double pulse = t < 12 / 32.0 ? 1.0 : -0.6;
    s.data.push_back(clip(i == 0 ? 0 : 90 * (0.7 * pulse + 0.4 * sine(t))));
  }
  return s;
}

// Drums play at C-3, 16,574 bytes a second.
constexpr double kDrumRate = 3546895.0 / 214.0;

struct Noise {
  std::uint32_t state = 0x1234567;
  double next() {
    state = state * 1103515245U + 12345U;
    return static_cast<double>((state >> 16) & 0x7FFF) / 16384.0 - 1.0;
  }
};

mod::Sample kick() {
  mod::Sample s{"kick", {}, 64, 0, 0};
  double phase = 0, gain = 1;
  for (int i = 0; i < 4400; ++i) {
    const double t = i / kDrumRate;
    const double hz = 45 + 110 / (1 + t * 40);  // a fast fall from 155 Hz to 45
    s.data.push_back(clip(120 * gain * sine(phase)));
    phase += hz / kDrumRate;
    gain *= 0.99955;
  }
  return s;
}

mod::Sample snare() {
  mod::Sample s{"snare", {}, 44, 0, 0};
  Noise noise;
  double gain = 1, phase = 0, last = 0;
  for (int i = 0; i < 3600; ++i) {
    phase += 185 / kDrumRate;
    const double n = noise.next();
    const double bright = n - 0.5 * last;  // a first-order high-pass takes the dull half off
    last = n;
    s.data.push_back(clip(110 * gain * attack(i, 24) * (0.65 * bright + 0.45 * sine(phase) * gain)));
    gain *= 0.99885;
  }
  return s;
}

mod::Sample hat() {
  mod::Sample s{"hat", {}, 22, 0, 0};
  Noise noise{0x7654321};
  double gain = 1, last = 0;
  for (int i = 0; i < 900; ++i) {
    const double n = noise.next();
    s.data.push_back(clip(100 * gain * attack(i, 8) * (n - last)));  // only the top of the noise
    last = n;
    gain *= 0.9945;
  }
  return s;
}

struct Chord {
  int root;            // the pad's note
  int bass;            // the bass's low note
  std::uint8_t arp;    // the arpeggio: 0x37 minor, 0x47 major
};
// Am - F - C - G.
constexpr Chord kBars[4] = {{oct(A1, 1), oct(A1, 1), 0x37},
                            {oct(F1, 1), oct(F1, 1), 0x47},
                            {oct(C1, 2), oct(C1, 2), 0x47},
                            {oct(G1, 1), oct(G1, 1), 0x47}};

// The bridge: F - G - Em - Am.
constexpr Chord kBridge[4] = {{oct(F1, 1), oct(F1, 1), 0x47},
                              {oct(G1, 1), oct(G1, 1), 0x47},
                              {oct(E1, 1), oct(E1, 1), 0x37},
                              {oct(A1, 1), oct(A1, 1), 0x37}};

void put(mod::Pattern& p, std::size_t row, std::size_t channel, mod::Note n) { p[row][channel] = n; }

// The bridge's harmony: the pad as in add_harmony, the bass walking: root,
// fifth, octave, the seventh or the note leading to the next bar.
void add_bridge(mod::Pattern& p) {
  constexpr int kWalk[8] = {0, 7, 12, 7, 0, 10, 12, 14};
  for (std::size_t bar = 0; bar < 4; ++bar) {
    const Chord& c = kBridge[bar];
    for (std::size_t r = 0; r < 16; ++r) {
      const std::size_t row = bar * 16 + r;
      const bool strike = r % 8 == 0;
      put(p, row, kPadChannel, {strike ? c.root : -1, strike ? kPad : std::uint8_t{0}, 0x0, c.arp});
      if (r % 2 == 0) {
        put(p, row, kBassChannel, {c.bass + kWalk[r / 2], kBass, 0, 0});
      } else {
        put(p, row, kBassChannel, {-1, 0, 0xC, 16});
      }
    }
  }
}

void add_harmony(mod::Pattern& p) {
  for (std::size_t bar = 0; bar < 4; ++bar) {
    const Chord& c = kBars[bar];
    for (std::size_t r = 0; r < 16; ++r) {
      const std::size_t row = bar * 16 + r;
      // The chord sounds by arpeggio, row after row; struck again every half bar.
      const bool strike = r % 8 == 0;
      put(p, row, kPadChannel, {strike ? c.root : -1, strike ? kPad : std::uint8_t{0}, 0x0, c.arp});
      if (r % 2 == 0) {
        const int note = r % 4 == 0 ? c.bass : c.bass + 12;
        put(p, row, kBassChannel, {note, kBass, 0, 0});
      } else {
        put(p, row, kBassChannel, {-1, 0, 0xC, 12});  // staccato: the note's second half is quiet
      }
    }
  }
}

void add_drums(mod::Pattern& p, bool fill) {
  for (std::size_t bar = 0; bar < 4; ++bar) {
    for (std::size_t r = 0; r < 16; r += 2) {
      const std::size_t row = bar * 16 + r;
      if (r % 8 == 0) {
        put(p, row, kDrumChannel, {oct(C1, 3), kKick, 0, 0});
      } else if (r % 8 == 4) {
        put(p, row, kDrumChannel, {oct(C1, 3), kSnare, 0, 0});
      } else {
        put(p, row, kDrumChannel, {oct(C1, 3), kHat, 0xC, static_cast<std::uint8_t>(r % 4 == 2 ? 22 : 14)});
      }
    }
    put(p, bar * 16 + 11, kDrumChannel, {oct(C1, 3), kKick, 0xC, 40});  // the push before beat four
  }
  if (fill) {
    // The last beat: snare rolls into the top of the loop.
    for (std::size_t row = 60; row < 64; ++row) {
      put(p, row, kDrumChannel, {oct(C1, 3), kSnare, 0xC, static_cast<std::uint8_t>(28 + (row - 60) * 10)});
    }
  }
}

struct Phrase {
  std::size_t row;
  int note;
};

// The lead: each note held until the next, with vibrato from its third row on.
void add_lead(mod::Pattern& p, const std::vector<Phrase>& notes) {
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const std::size_t end = i + 1 < notes.size() ? notes[i + 1].row : 64;
    put(p, notes[i].row, kLeadChannel, {notes[i].note, kLead, 0, 0});
    for (std::size_t row = notes[i].row + 2; row < end; ++row) {
      put(p, row, kLeadChannel, {-1, 0, 0x4, static_cast<std::uint8_t>(row == notes[i].row + 2 ? 0x44 : 0x00)});
    }
  }
}

mod::Module compose() {
  mod::Module m;
  m.title = "Neon Horizon";
  m.samples = {bass(), pad(), kick(), snare(), hat(), lead()};

  mod::Pattern calm{};
  add_harmony(calm);
  mod::Pattern groove = calm;
  add_drums(groove, false);

  mod::Pattern theme = groove;
  add_lead(theme, {{0, oct(A1, 2)},  {6, oct(C1, 3)},  {8, oct(E1, 3)},  {12, oct(D1, 3)}, {14, oct(C1, 3)},
                   {16, oct(C1, 3)}, {22, oct(A1, 2)}, {24, oct(F1, 2)}, {28, oct(A1, 2)}, {30, oct(C1, 3)},
                   {32, oct(E1, 3)}, {36, oct(D1, 3)}, {38, oct(C1, 3)}, {40, oct(G1, 2)}, {46, oct(E1, 2)},
                   {48, oct(D1, 2)}, {52, oct(G1, 2)}, {56, oct(B1, 2)}, {60, oct(D1, 3)}});
  mod::Pattern answer = groove;
  add_drums(answer, true);
  add_lead(answer, {{0, oct(E1, 3)},  {8, oct(G1, 3)},  {12, oct(E1, 3)}, {16, oct(F1, 3)}, {24, oct(E1, 3)},
                    {28, oct(C1, 3)}, {32, oct(G1, 3)}, {40, oct(E1, 3)}, {44, oct(C1, 3)}, {48, oct(D1, 3)},
                    {52, oct(B1, 2)}, {56, oct(D1, 3)}, {60, oct(E1, 3)}});
  mod::Pattern bridge{};
  add_bridge(bridge);
  add_drums(bridge, false);
  mod::Pattern bridge_lead = bridge;
  add_drums(bridge_lead, true);
  add_lead(bridge_lead, {{0, oct(A1, 2)},  {4, oct(C1, 3)},  {8, oct(F1, 3)},  {16, oct(D1, 3)}, {20, oct(B1, 2)},
                         {24, oct(G1, 2)}, {32, oct(E1, 3)}, {36, oct(G1, 3)}, {40, oct(B1, 2)}, {48, oct(C1, 3)},
                         {52, oct(E1, 3)}, {56, oct(A1, 2)}});
  // The lead falls silent before the bridge ends and before the song starts again.
  put(bridge_lead, 63, kLeadChannel, {-1, 0, 0xC, 0});
  mod::Pattern last = answer;
  put(last, 63, kLeadChannel, {-1, 0, 0xC, 0});
  put(last, 63, kPadChannel, {-1, 0, 0xB, 1});  // back to order 1: the drums go on

  m.patterns = {calm, groove, theme, answer, bridge, bridge_lead, last};
  m.orders = {0, 1, 2, 3, 4, 5, 6};
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_music OUT.mod\n");
    return 2;
  }
  const std::vector<std::uint8_t> bytes = mod::write(compose());
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) {
    std::fprintf(stderr, "make_music: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
