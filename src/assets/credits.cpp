/*
 * Turns a line number into a view of the stored glyphs, without copying them.
 */
#include "assets/credits.h"

namespace assets {

std::string_view CreditText(int n) {
  if (n < 1 || n > kCreditLineCount) return {};
  const CreditLine& line = CreditLines[size_t(n - 1)];
  return {reinterpret_cast<const char*>(line.data() + 1), line[0]};
}

}  // namespace assets
