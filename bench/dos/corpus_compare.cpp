// INTRO.EXE's module player against libopenmpt on real modules: for each
// file, both render it at 22,050 Hz (libopenmpt with linear interpolation,
// as the player mixes; its own ramps and panning), and the tool prints the
// correlation of their loudness in 50 ms windows over the first 30 s, and
// how far apart the two are after 10 minutes (the lag, in milliseconds,
// that best lines up 20 s of 1 ms loudness from 9:40 on). Built and run by
// corpus_bench.sh.
#include <libopenmpt/libopenmpt.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "audio/mod_player.hpp"

namespace {

constexpr std::uint32_t kRate = 22050;

std::vector<double> mono(const std::vector<std::int16_t>& stereo) {
  std::vector<double> out(stereo.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = (stereo[2 * i] + stereo[2 * i + 1]) / 2.0;
  return out;
}

std::vector<double> envelope(const std::vector<double>& m, std::size_t from, std::size_t to, std::size_t window) {
  std::vector<double> out;
  for (std::size_t at = from; at + window <= to; at += window) {
    double sum = 0;
    for (std::size_t i = at; i < at + window; ++i) sum += std::abs(m[i]);
    out.push_back(sum / static_cast<double>(window));
  }
  return out;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b, std::size_t shift = 0) {
  const std::size_t n = std::min(a.size(), b.size() - shift);
  double ma = 0, mb = 0;
  for (std::size_t i = 0; i < n; ++i) ma += a[i], mb += b[i + shift];
  ma /= static_cast<double>(n), mb /= static_cast<double>(n);
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    ab += (a[i] - ma) * (b[i + shift] - mb), aa += (a[i] - ma) * (a[i] - ma), bb += (b[i + shift] - mb) * (b[i + shift] - mb);
  }
  return aa == 0 || bb == 0 ? 1.0 : ab / std::sqrt(aa * bb);
}

}  // namespace

int main(int argc, char** argv) {
  for (int f = 1; f < argc; ++f) {
    std::ifstream in(argv[f], std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const intro::audio::ModCheck check = intro::audio::check_module(bytes);
    if (check.error != nullptr) {
      std::printf("%s: not played: %s\n", argv[f], check.error);
      continue;
    }
    const std::uint32_t frames = 600 * kRate;
    static intro::audio::ModPlayer player;
    std::vector<std::uint8_t> prepared = bytes;
    intro::audio::prepare_module(prepared);
    player.load(prepared, kRate);
    std::vector<std::int16_t> here(2 * frames), there(2 * frames);
    player.mix_stereo16(here.data(), frames);
    std::ostringstream quiet;
    openmpt::module m(bytes, quiet, {{"dither", "0"}});
    m.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 2);
    m.ctl_set_boolean("render.resampler.emulate_amiga", false);
    m.set_repeat_count(-1);
    for (std::size_t done = 0; done < frames;) {
      const std::size_t n = m.read_interleaved_stereo(kRate, std::min<std::size_t>(4096, frames - done), there.data() + 2 * done);
      if (n == 0) break;
      done += n;
    }
    const std::vector<double> a = mono(here), b = mono(there);
    const double first30 = correlation(envelope(a, 0, 30 * kRate, kRate / 20), envelope(b, 0, 30 * kRate, kRate / 20));
    // The lag at 9:40: 1 ms loudness of 20 s, shifted by up to 100 ms either way.
    const std::size_t from = 580 * kRate, window = kRate / 1000;
    const std::vector<double> ea = envelope(a, from, from + 20 * kRate, window);
    const std::vector<double> eb = envelope(b, from - 100 * window, from + 20 * kRate + 100 * window, window);
    int best = 0;
    double best_c = -2;
    for (int lag = -100; lag <= 100; ++lag) {
      const double c = correlation(ea, eb, static_cast<std::size_t>(lag + 100));
      if (c > best_c) best_c = c, best = lag;
    }
    std::printf("%s: %s, %u channels, loudness correlation over 30 s %.3f; after 10 min %+d ms apart (%.3f)\n", argv[f],
                check.format, check.channels, first30, best, best_c);
  }
}
