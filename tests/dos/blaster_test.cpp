// Reading BLASTER as INTRO.EXE does: the settings a Sound Blaster is found by.
#include <gtest/gtest.h>

#include "case_names.hpp"
#include "platform/dos/blaster.hpp"

namespace intro::testing {
namespace {

using platform::dos::parse_blaster;

// Table-driven check of the BLASTER parser: each row gives a settings string and either the values
// it must yield or a part of the error it must raise. GoogleTest runs the one test body once per
// row, and the row's description names the test and stands for the row in failure output.
struct BlasterCase {
  const char* what;
  const char* text;
  std::uint16_t port;
  // 0xFF marks a DMA channel the string leaves out, and a missing T gives type 0: "A220 I10 H7"
  // expects dma8 0xFF, dma16 7, type 0.
  std::uint8_t irq, dma8, dma16, type;
  const char* error;  // part of it, or null
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace.
void PrintTo(const BlasterCase& c, std::ostream* os) { *os << c.what; }

class BlasterTest : public ::testing::TestWithParam<BlasterCase> {};

TEST_P(BlasterTest, ReadsTheSettings) {
  const BlasterCase& c = GetParam();
  const auto s = parse_blaster(c.text);
  // A refused string is judged by its message alone; the zeros in those rows are never compared.
  if (c.error != nullptr) {
    ASSERT_NE(s.error, nullptr);
    EXPECT_NE(std::string(s.error).find(c.error), std::string::npos) << s.error;
    return;
  }
  ASSERT_EQ(s.error, nullptr) << s.error;
  EXPECT_EQ(s.port, c.port);
  EXPECT_EQ(s.irq, c.irq);
  EXPECT_EQ(s.dma8, c.dma8);
  EXPECT_EQ(s.dma16, c.dma16);
  EXPECT_EQ(s.type, c.type);
}

// Descriptions must stay distinct once case_name drops punctuation and spaces: "DOSBox's sb16"
// becomes DOSBoxSSb16.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlasterTest,
    ::testing::Values(BlasterCase{"DOSBox's sb16", "A220 I7 D1 H5 T6", 0x220, 7, 1, 5, 6, nullptr},
                      BlasterCase{"any order and case with other fields", "t3 p330 d1 i5 a240", 0x240, 5, 1, 0xFF, 3, nullptr},
                      BlasterCase{"IRQ 2 arrives as 9", "A220 I2 D1 T1", 0x220, 9, 1, 0xFF, 1, nullptr},
                      BlasterCase{"tabs and spaces", "  A220\tI10  H7 ", 0x220, 10, 0xFF, 7, 0, nullptr},
                      BlasterCase{"no port", "I7 D1", 0, 0, 0, 0, 0, "no port"},
                      BlasterCase{"a port out of range", "A330 I7 D1", 0, 0, 0, 0, 0, "port"},
                      BlasterCase{"no IRQ", "A220 D1", 0, 0, 0, 0, 0, "no IRQ"},
                      BlasterCase{"an IRQ no card uses", "A220 I4 D1", 0, 0, 0, 0, 0, "IRQ"},
                      BlasterCase{"no DMA channel", "A220 I7 T6", 0, 0, 0, 0, 0, "no DMA"},
                      BlasterCase{"a 16-bit channel below 5", "A220 I7 D1 H3", 0, 0, 0, 0, 0, "16-bit"},
                      BlasterCase{"not a number", "A2X0 I7 D1", 0, 0, 0, 0, 0, "port"},
                      BlasterCase{"DMA 2, the floppy's", "A220 I7 D2", 0, 0, 0, 0, 0, "8-bit DMA"},
                      BlasterCase{"a letter without its digits", "A220 I7 D", 0, 0, 0, 0, 0, "8-bit DMA"},
                      BlasterCase{"an IRQ letter without its digits", "A220 I D1", 0, 0, 0, 0, 0, "IRQ"},
                      BlasterCase{"empty", "", 0, 0, 0, 0, 0, "no port"}),
    case_name<BlasterCase>);

}  // namespace
}  // namespace intro::testing
