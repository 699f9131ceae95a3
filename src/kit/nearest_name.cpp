// nearest_name: the smallest edit distance, one row of the table at a time.
#include "kit/nearest_name.hpp"

#include <algorithm>
#include <cctype>

namespace intro::kit {
namespace {

// Edit distances are measured from one word to each candidate, and the closest one within the
// limit is kept. Letters are folded only while they are compared, so the name returned keeps its
// own spelling.
char folded(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::size_t edits(const std::string& word, const std::string& name) {
  std::vector<std::size_t> row(name.size() + 1);
  for (std::size_t j = 0; j <= name.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= word.size(); ++i) {
    // The value up and to the left, saved before row[j - 1] was overwritten.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= name.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (folded(word[i - 1]) == folded(name[j - 1]) ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[name.size()];
}

}  // namespace

std::string nearest_name(const std::string& word, const std::vector<std::string>& names, std::size_t most_edits) {
  std::string best;
  std::size_t best_distance = most_edits + 1;
  for (const std::string& name : names) {
    // This test minds case: "Build" against "build" passes it, scores 0 and is suggested.
    if (name == word) return {};
    // Strictly less, so the earlier name wins a tie.
    if (const std::size_t d = edits(word, name); d < best_distance) {
      best_distance = d;
      best = name;
    }
  }
  return best;
}

}  // namespace intro::kit
