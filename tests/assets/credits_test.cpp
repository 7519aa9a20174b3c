#include <gtest/gtest.h>

#include <set>

#include "assets/assets.h"
#include "assets/credits.h"

namespace {

using namespace assets;

TEST(CreditLines, EveryLineIsThirtyCharactersBehindItsLengthByte) {
  for (int n = 1; n <= kCreditLineCount; ++n) {
    EXPECT_EQ(CreditLines[size_t(n - 1)][0], 30) << n;
    const std::string_view text = CreditText(n);
    EXPECT_EQ(text.size(), 30u) << n;
    EXPECT_EQ(static_cast<const void*>(text.data()), CreditLines[size_t(n - 1)].data() + 1);
  }
  for (int n : {0, -1, 53}) EXPECT_TRUE(CreditText(n).empty()) << n;
}

// The gap row after a line repeats its glyph row 16, which only the shade blocks fill: so
// only the handles' lines leave a pattern between the lines.
TEST(CreditLines, OnlyTheHandlesDrawOnGlyphRowSixteen) {
  std::set<int> patterned;
  for (int n = 1; n <= kCreditLineCount; ++n)
    for (char ch : CreditText(n))
      if (kFont8x16Data[size_t(16 * uint8_t(ch) + 15)]) patterned.insert(n);
  EXPECT_EQ(patterned, (std::set<int>{35, 43}));
}

TEST(CreditLines, AddressesAreUnderExampleOrg) {
  for (int n : {40, 41, 48, 49}) {
    const std::string_view text = CreditText(n);
    EXPECT_NE(text.find("example.org"), std::string_view::npos) << n << ": " << text;
  }
}

}  // namespace
