// The likely typo: a name near a word that is none of the names it could be.
//
// Used by introkit for a mistyped command, by the manifest's reader for a
// mistyped key and for a file name that is not there.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace intro::kit {

// The name among `names` nearest to `word` by edit distance, letters
// compared without case; "" when none is within `most_edits` (so not a
// likely typo) or `word` is one of them.
std::string nearest_name(const std::string& word, const std::vector<std::string>& names, std::size_t most_edits = 2);

}  // namespace intro::kit
