// The 8237 DMA controller: its registers through the ports and the transfers a device asks for.
#include "pc/dma.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "pc/ports.h"
#include "testkit/testkit.h"

namespace {

// Programs the 8237 through its I/O ports as a driver would, then plays the device by asking the
// controller for bytes. SetUpChannel masks a channel, loads its mode, address, page and count, and
// unmasks it; Read16 reads a register pair back. The 16-bit registers share 8-bit ports, with one
// flip-flop choosing the low or high byte, so the tests reset it before reading a pair. The count
// register holds one less than the number of bytes to move.
struct ChannelPorts {
  uint16_t address, count, page;
};
// Page ports do not follow channel order: channels 0 to 3 use 0x87, 0x83, 0x81 and 0x82.
constexpr std::array<ChannelPorts, 4> kPorts{
    {{0x00, 0x01, 0x87}, {0x02, 0x03, 0x83}, {0x04, 0x05, 0x81}, {0x06, 0x07, 0x82}}};

// The set-up the detection uses: one byte from page:address, memory to device.
void SetUpChannel(uint8_t ch, uint8_t mode, uint16_t address, uint16_t count, uint8_t page = 0) {
  // Bit 2 sets the mask, so the channel cannot answer a request while it is half programmed. The
  // last write, without that bit, opens it again.
  pc::Out8(0x0A, uint8_t(4 + ch));
  pc::Out8(0x0B, uint8_t(mode | ch));
  // The value written does not matter; the access itself points the flip-flop at the low byte for
  // the writes that follow.
  pc::Out8(0x0C, 0xFF);
  pc::Out8(kPorts[ch].address, uint8_t(address));
  pc::Out8(kPorts[ch].address, uint8_t(address >> 8));
  pc::Out8(kPorts[ch].page, page);
  pc::Out8(kPorts[ch].count, uint8_t(count));
  pc::Out8(kPorts[ch].count, uint8_t(count >> 8));
  pc::Out8(0x08, 0);
  pc::Out8(0x0A, ch);
}

uint16_t Read16(uint16_t port) {
  // The low byte gets a statement of its own because the two reads must happen in this order. The
  // flip-flop has to be on the low byte at entry.
  uint8_t low = pc::In8(port);
  return uint16_t(low | pc::In8(port) << 8);
}

TEST(Dma, AddressCountAndPageGoThroughTheFlipFlop) {
  testkit::TestMachine tm;
  for (uint8_t ch = 0; ch < 4; ++ch) {
    SetUpChannel(ch, 0x48, uint16_t(0x1234 + ch), uint16_t(0x0100 + ch), uint8_t(0x0A + ch));
    pc::Out8(0x0C, 0);
    EXPECT_EQ(Read16(kPorts[ch].address), 0x1234 + ch);
    EXPECT_EQ(Read16(kPorts[ch].count), 0x0100 + ch);
    EXPECT_EQ(pc::In8(kPorts[ch].page), 0x0A + ch);
  }
  // One write leaves the flip-flop on the high byte: the next write goes there.
  pc::Out8(0x0C, 0);
  pc::Out8(0x02, 0x11);
  pc::Out8(0x02, 0x33);
  pc::Out8(0x0C, 0);
  EXPECT_EQ(Read16(0x02), 0x3311);
}

TEST(Dma, ATransferNeedsAnEnabledUnmaskedChannelInMemoryToDeviceMode) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    uint32_t moved;
  } cases[] = {
      {"power-on: all masked", [] {}, 0},
      {"set up as the detection does", [] { SetUpChannel(1, 0x48, 0, 0); }, 1},
      {"other channel set up", [] { SetUpChannel(3, 0x48, 0, 0); }, 0},
      {"device to memory", [] { SetUpChannel(1, 0x44, 0, 0); }, 0},
      {"verify", [] { SetUpChannel(1, 0x40, 0, 0); }, 0},
      {"masked again",
       [] {
         // Writing 5 afterwards is 4 + 1, which masks channel 1 again.
         SetUpChannel(1, 0x48, 0, 0);
         pc::Out8(0x0A, 5);
       },
       0},
      {"controller disabled",
       [] {
         SetUpChannel(1, 0x48, 0, 0);
         pc::Out8(0x08, 0x04);
       },
       0},
      {"master clear after set-up",
       [] {
         SetUpChannel(1, 0x48, 0, 0);
         pc::Out8(0x0D, 0);
       },
       0},
      {"unmasked after a master clear, mode not rewritten",
       [] {
         // The master clear also loses the mode, so removing the mask alone does not bring the
         // channel back.
         SetUpChannel(1, 0x48, 0, 0);
         pc::Out8(0x0D, 0);
         pc::Out8(0x0A, 1);
       },
       0},
      {"unmasked by clear-all-masks",
       [] {
         SetUpChannel(1, 0x48, 0, 0);
         pc::Out8(0x0A, 5);
         pc::Out8(0x0E, 0);
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::TestMachine tm;
    c.prepare();
    EXPECT_EQ(pc::DmaController().TransferToDevice(1, 1), c.moved);
  }
}

TEST(Dma, TerminalCountSetsTheStatusAndMasksTheChannelUnlessItAutoInitialises) {
  testkit::TestMachine tm;
  pc::Dma& dma = pc::DmaController();
  // Page 5 supplies the bits above 16: 0x50000 + 0x8000 = 0x58000. Count 2 means three bytes, so a
  // request for ten gets three and the count wraps to 0xFFFF.
  SetUpChannel(3, 0x48, 0x8000, 2, 0x05);  // three bytes from 0x58000
  uint32_t first = 0;
  EXPECT_EQ(dma.TransferToDevice(3, 10, &first), 3u);
  EXPECT_EQ(first, 0x58000u);
  EXPECT_TRUE(dma.GetChannel(3).masked);
  EXPECT_EQ(dma.GetChannel(3).address, 0x8003);
  EXPECT_EQ(dma.GetChannel(3).count, 0xFFFF);
  // The low four status bits are the terminal counts, one a channel; bit 3 is channel 3.
  EXPECT_EQ(pc::In8(0x08) & 0x0F, 0x08);
  EXPECT_EQ(pc::In8(0x08) & 0x0F, 0x00) << "reading the status clears it";
  EXPECT_EQ(dma.TransferToDevice(3, 1), 0u);

  // Auto-initialisation reloads address and count and keeps going; decrement counts down.
  SetUpChannel(0, 0x78, 0x0010, 3);
  // Mode 0x78 adds decrement and auto-initialise. The bytes come from 0x10, 0x0F, 0x0E, 0x0D, then
  // after the reload from 0x10 and 0x0F.
  EXPECT_EQ(dma.TransferToDevice(0, 6, &first), 6u);
  EXPECT_EQ(first, 0x0010u);
  EXPECT_FALSE(dma.GetChannel(0).masked);
  EXPECT_EQ(dma.GetChannel(0).address, 0x000E);  // reloaded at 0x10 after four, then two down
  EXPECT_EQ(dma.GetChannel(0).count, 1);
  EXPECT_EQ(pc::In8(0x08) & 0x0F, 0x01);
}

TEST(Dma, MasterClearMasksEveryChannelAndResetsTheFlipFlop) {
  testkit::TestMachine tm;
  // Opens all four channels first, so that the masks seen below must come from the master clear.
  pc::Out8(0x0E, 0);
  pc::Out8(0x02, 0x44);  // flip-flop now on the high byte
  pc::Out8(0x0D, 0);
  for (uint8_t ch = 0; ch < 4; ++ch) EXPECT_TRUE(pc::DmaController().GetChannel(ch).masked);
  pc::Out8(0x02, 0x55);
  pc::Out8(0x02, 0x66);
  pc::Out8(0x0C, 0);
  // Had the flip-flop stayed on the high byte, 0x55 would have landed there and the register would
  // read 0x5566.
  EXPECT_EQ(Read16(0x02), 0x6655);
}

}  // namespace
