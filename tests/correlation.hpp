// Pearson correlation of two series, and the loudness of samples over time,
// for the tests that compare two renders of the same music.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace intro::testing {

// Over the length of the shorter series. A flat series correlates with
// nothing (0), unless both are flat, which is agreement (1).
inline double correlation(std::span<const double> a, std::span<const double> b) {
  const std::size_t n = std::min(a.size(), b.size());
  if (n == 0) return 0;
  double ma = 0, mb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    ma += a[i];
    mb += b[i];
  }
  ma /= static_cast<double>(n);
  mb /= static_cast<double>(n);
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  if (aa == 0 || bb == 0) return aa == bb ? 1.0 : 0.0;
  return ab / std::sqrt(aa * bb);
}

// Loudness (root mean square) of `samples` in steps of `step` samples, as
// many as fit whole.
inline std::vector<double> loudness(std::span<const std::int16_t> samples, std::size_t step) {
  std::vector<double> out;
  for (std::size_t at = 0; at + step <= samples.size(); at += step) {
    double sum = 0;
    for (std::size_t i = at; i < at + step; ++i) sum += double(samples[i]) * samples[i];
    out.push_back(std::sqrt(sum / static_cast<double>(step)));
  }
  return out;
}

}  // namespace intro::testing
