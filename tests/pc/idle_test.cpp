// A waiting loop that idles between port reads sees every change of the retrace bit, even
// one that happens during the read itself.
#include <gtest/gtest.h>

#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/vga.h"
#include "testkit/testkit.h"

namespace {

void PollForRetrace() {
  while (pc::In8(0x3DA) & 0x08) pc::Idle();
  while (!(pc::In8(0x3DA) & 0x08)) pc::Idle();
}

}  // namespace

TEST(Idle, APollLoopNeverSkipsARetrace) {
  testkit::TestMachine tm;
  pc::Vga& vga = tm.machine().GetVga();
  // Work after the retrace begins that ends anywhere in or just after the pulse, where a
  // read may straddle its end; and the same around the start of the next one.
  const int64_t period = pc::kRetracePeriodNum / pc::kRetracePeriodDen;
  for (int64_t base : {pc::kRetraceLengthNs - 3000, period - 3000})
    for (int64_t work = base; work <= base + 6000; work += 100) {
      SCOPED_TRACE(testing::Message() << "work " << work << " ns");
      PollForRetrace();
      tm.machine().Advance(work);
      // Returns at the first retrace that begins after the work, however the reads fall.
      const uint64_t before = vga.Retraces();
      PollForRetrace();
      EXPECT_EQ(vga.Retraces(), before + 1);
      const int64_t start = int64_t(before + 1) * pc::kRetracePeriodNum / pc::kRetracePeriodDen;
      EXPECT_LE(pc::Now() - start, 2 * pc::kProfile.portAccessNs);
    }
}
