#pragma once
// FFV1 of our own: version 3 of the lossless format (RFC 9043), as the lossless videos use
// it: RGB through its reversible colour transform, 8 bits a channel, Golomb-Rice coding, a
// CRC on the configuration record and on every slice, every frame a key frame. It keeps no
// worst-case buffer for a frame (FFmpeg's encoder zero-fills 157 bytes a pixel for one, a
// gigabyte at 2880x2160): a frame costs the bytes it comes to.
#include <cstdint>
#include <vector>

namespace host::ffv1 {

struct Config {
  int width, height;
  int slicesAcross, slicesDown;  // together at least 4
  int sarNum, sarDen;            // the pixels' shape, 0:0 unknown
};

// The configuration record, the codec's extra data in the container.
std::vector<uint8_t> ConfigurationRecord(const Config& config);

// One frame from 0x..RRGGBB pixels (pitch in pixels), appended to out.
void EncodeFrame(const Config& config, const uint32_t* pixels, int pitch,
                 std::vector<uint8_t>& out);

}  // namespace host::ffv1
