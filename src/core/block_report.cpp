// The limits check's findings as text.
#include "core/block_report.hpp"

#include <array>
#include <cstdio>

namespace intro {

// Runs check_block into a fixed array and turns each stored entry into one line of text, with
// describe_violation building the line and hex_text its offset.
std::string hex_text(std::uint32_t v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
  return buf;
}

std::string describe_violation(const Violation& v) {
  std::string s = v.field;
  if (v.scroller != 0) s += " (" + std::to_string(v.scroller) + ")";
  s += " at offset " + hex_text(v.offset, 4) + ": value " + std::to_string(v.value);
  if (v.text_at >= 0) s += " reached by the code at text byte " + std::to_string(v.text_at);
  s += ", expected ";
  s += v.limit;
  return s;
}

std::vector<std::string> block_violations(ConstBlockSpan block) {
  std::array<Violation, 64> found{};
  const std::size_t total = check_block(ConstIntroData(block), found.data(), found.size());
  std::vector<std::string> out;
  for (std::size_t i = 0; i < total && i < found.size(); ++i) out.push_back(describe_violation(found[i]));
  // check_block returns the full count, not the number stored: with 70 found, 64 are described and
  // this last line tells of 6 more.
  if (total > found.size()) out.push_back(std::to_string(total - found.size()) + " more violations not listed");
  return out;
}

}  // namespace intro
