#pragma once
// The 8237 DMA controller of channels 0..3 (8-bit transfers): address and count ports
// 0x00..0x07 through the byte flip-flop, command/status 0x08, request 0x09, single mask
// 0x0A, mode 0x0B, flip-flop clear 0x0C, master clear 0x0D, mask clear 0x0E, all masks
// 0x0F, and the page registers 0x87, 0x83, 0x81, 0x82 of channels 0..3. All channels are
// masked at power-on and after a master clear.
#include <array>
#include <cstdint>

#include "pc/device.h"

namespace pc {

// The controller's ports that a program writes.
inline constexpr uint16_t kDmaStatus = 0x08, kDmaSingleMask = 0x0A, kDmaMode = 0x0B,
                          kDmaClearFlipFlop = 0x0C, kDmaMasterClear = 0x0D;
// kDmaSingleMask: the channel number, with this bit to mask it.
inline constexpr uint8_t kDmaMaskBit = 0x04;
// kDmaMode: the channel number with single transfer, memory to device.
inline constexpr uint8_t kDmaSingleRead = 0x48;

class Dma : public Device {
 public:
  struct Channel {
    uint16_t baseAddress = 0, baseCount = 0;
    uint16_t address = 0, count = 0;  // current; count 0 is one byte left
    uint8_t page = 0;
    uint8_t mode = 0;      // bits 0..1 channel, 2..3 type (2: memory to device), 4 auto-init,
                           // 5 address decrement, 6..7 single/block/demand/cascade
    bool modeSet = false;  // mode written since the last master clear
    bool masked = true;
  };

  const char* Name() const override { return "8237 DMA"; }
  bool HasEvents() const override { return false; }
  void Attach(Machine& machine) override;
  uint8_t In8(uint16_t port) override;
  void Out8(uint16_t port, uint8_t value) override;

  // A device's request for up to bytes memory-to-device transfers on channel 0..3 (1 is the
  // single one-byte transfer). Bytes move only while the controller is enabled and the
  // channel unmasked with a memory-to-device mode written since the last master clear.
  // Each byte steps the address and counts down; at terminal count the channel's status
  // bit is set and, unless it auto-initialises, the channel masks itself. Returns the
  // bytes moved (0 when the channel is not set up); *firstAddress gets the 20-bit address
  // of the first byte moved.
  uint32_t TransferToDevice(uint8_t channel, uint32_t bytes, uint32_t* firstAddress = nullptr);

  const Channel& GetChannel(uint8_t channel) const { return channels_[channel & 3]; }
  uint8_t Command() const { return command_; }

 private:
  void MasterClear();
  std::array<Channel, 4> channels_;
  uint8_t command_ = 0;
  uint8_t status_ = 0;  // bits 0..3 terminal count reached, 4..7 requests
  uint8_t request_ = 0;
  bool highByte_ = false;  // the byte flip-flop
};

// The current machine's DMA controller.
Dma& DmaController();

}  // namespace pc
