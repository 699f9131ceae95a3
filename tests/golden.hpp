// Zero-tolerance references under tests/golden/ (see its README).
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace intro::testing {

// Compares `actual` with the reference file; writes a candidate beside it and
// fails when the reference is missing or differs. A person looks at every new
// reference before it is committed.
inline void expect_golden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(INTRO_GOLDEN_DIR) + "/" + name;
  std::ifstream in(path);
  std::stringstream expected;
  if (in) expected << in.rdbuf();
  if (!in || expected.str() != actual) {
    std::ofstream(path + ".actual") << actual;
    ADD_FAILURE() << (in ? "differs from " : "no reference ") << path << "; the actual output is in " << path
                  << ".actual";
  }
}

}  // namespace intro::testing
