#pragma once
// The VGA: BIOS mode sets (mode 0x13 and text mode 3), display memory of mode 0x13, the
// text memory of mode 3 with the BIOS's teletype output into it, the colour table (DAC)
// ports 0x3C7/0x3C8/0x3C9 and the input status register 0x3DA. The vertical retrace comes
// 70.086 times a second (25.175 MHz / (800 x 449)); bit 3 of 0x3DA is set while it lasts.
// At its start the host receives what the display shows: the frame, or the text screen.
#include <array>
#include <cstdint>
#include <numeric>

#include "pc/device.h"
#include "pc/host.h"

namespace pc {

// The ports: the colour table's read index, write index and data, and the input status
// with its vertical retrace bit.
inline constexpr uint16_t kDacReadIndex = 0x3C7, kDacWriteIndex = 0x3C8, kDacData = 0x3C9;
inline constexpr uint16_t kInputStatus = 0x3DA;
inline constexpr uint8_t kVerticalRetrace = 0x08;
// Start of retrace k (k >= 1) is at k * kRetracePeriodNum / kRetracePeriodDen ns.
inline constexpr int64_t kRetracePeriodNum =
    kClocksPerRetrace * 1'000'000'000 / std::gcd(kClocksPerRetrace * 1'000'000'000, kPixelClockHz);
inline constexpr int64_t kRetracePeriodDen =
    kPixelClockHz / std::gcd(kClocksPerRetrace * 1'000'000'000, kPixelClockHz);
// The retrace pulse lasts two of the 449 lines.
inline constexpr int64_t kRetraceLengthNs = 2 * 800 * 40'000 / 1007;

// BIOS video service, int 10h AH = 0: set a mode (0x13 or 3). Clears the screen of that
// mode (the text screen to grey spaces, attribute 7, with the cursor at the top left) and
// loads the mode's default colour table. Mode 0x13 leaves the text memory as it was, unseen
// (Vga::Text: what the program left on the screen).
void SetVideoMode(uint8_t mode);
uint8_t VideoMode();
// Display memory of mode 0x13 (segment 0xA000), kFrameBytes bytes.
uint8_t* DisplayMemory();
// BIOS video service, int 10h AH = 0Eh: teletype output of one character at the cursor in
// text mode. Bell makes no mark, backspace moves left within the row, carriage return to
// column 0, line feed down a row; any other character is written over the cell's character
// (its attribute stays) and the cursor moves right, to the next row after column 79. Going
// down from the last row scrolls the screen up one row, the new row blank in the
// attribute under the cursor. In mode 0x13 nothing is drawn.
void Teletype(uint8_t c);

class Vga final : public Device {
 public:
  const char* Name() const override { return "VGA"; }
  void Attach(Machine& machine) override;
  uint8_t In8(uint16_t port) override;
  void Out8(uint16_t port, uint8_t value) override;
  int64_t NextEvent() const override { return next_; }
  void OnEvent(int64_t now) override;

  void SetMode(uint8_t mode);
  uint8_t Mode() const { return mode_; }
  uint8_t* Memory() { return memory_.data(); }
  const TextScreen& Text() const { return text_; }
  void Teletype(uint8_t c);
  const std::array<uint8_t, 768>& Dac() const { return dac_; }
  // Vertical retraces since power-on, in either mode.
  uint64_t Retraces() const { return retraces_; }

 private:
  Machine* machine_ = nullptr;
  uint8_t mode_ = 3;
  void ClearText();
  std::array<uint8_t, kFrameBytes> memory_{};
  TextScreen text_{};
  std::array<uint8_t, 768> dac_{};
  uint8_t writeIndex_ = 0, readIndex_ = 0;
  uint8_t writeComponent_ = 0, readComponent_ = 0;
  std::array<uint8_t, 3> writeLatch_{};
  bool lastWasRead_ = false;
  bool inRetrace_ = false;
  uint64_t retraces_ = 0;  // retraces started
  // The next edge of the retrace: its start, or its end while it lasts.
  int64_t next_ = kRetracePeriodNum / kRetracePeriodDen;
  uint32_t framesShown_ = 0;
};

// The VGA BIOS's default colour table of the 256-colour mode, 6-bit components.
const std::array<uint8_t, 768>& DefaultVgaPalette();

}  // namespace pc
