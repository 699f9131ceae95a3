// Test names for tables of cases, made from each case's description.
#pragma once

#include <cctype>
#include <string>

#include <gtest/gtest.h>

namespace intro::testing {

// A test name from a case's `what`: its words, capitalised, joined.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  bool up = true;
  for (const char c : std::string(info.param.what)) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
      up = false;
    } else {
      up = true;
    }
  }
  return name;
}

}  // namespace intro::testing
