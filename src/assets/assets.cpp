/*
 * Holds the working copies of the pictures and fills them from the stored blocks. The power-on
 * callback zeroes every image and clears both font references, so PrepareImages has to run after
 * it and before drawing that reads these arrays. Of the two fonts it sets only BigFont.
 */
#include "assets/assets.h"

#include "pc/program.h"

namespace assets {

ImageArray<kBannerWidth, kBannerHeight> BannerImage{};
ImageArray<kNestWidth, kNestHeight> NestImage{};
ImageArray<kNestFrontWidth, kNestFrontHeight> NestFrontImage{};
ImageArray<kEggWidth, kEggHeight> EggImage{};
ImageArray<kBrokenEggWidth, kBrokenEggHeight> BrokenEggImage{};
std::array<ImageArray<kHenWidth, kHenHeight>, 3> HenImage{};

const uint8_t* BigFont = nullptr;
const uint8_t* Font8x16 = nullptr;

namespace {

const bool registered = pc::AtPowerOn([] {
  BannerImage = {};
  NestImage = {};
  NestFrontImage = {};
  EggImage = {};
  BrokenEggImage = {};
  HenImage = {};
  BigFont = nullptr;
  Font8x16 = nullptr;
});

// Row-major block to [column][row] from 1: element (c, r) is byte (r - 1) * W + (c - 1).
template <size_t Columns, size_t Rows, size_t Bytes>
void Fill(std::array<std::array<uint8_t, Rows>, Columns>& image,
          const std::array<uint8_t, Bytes>& stored) {
  constexpr size_t W = Columns - 1, H = Rows - 1;
  // The image type includes the unused row and column: an egg of 17 by 20 elements must match 16 *
  // 19 = 304 stored bytes.
  static_assert(W * H == Bytes);
  for (size_t r = 1; r <= H; ++r)
    for (size_t c = 1; c <= W; ++c) image[c][r] = stored[(r - 1) * W + (c - 1)];
}

}  // namespace

void PrepareImages() {
  Fill(BannerImage, kBannerData);
  Fill(NestImage, kNestData);
  Fill(NestFrontImage, kNestFrontData);
  Fill(EggImage, kEggData);
  Fill(BrokenEggImage, kBrokenEggData);
  // Element 0 stays zero, so frame numbers index directly.
  Fill(HenImage[1], kHenFrame1Data);
  Fill(HenImage[2], kHenFrame2Data);
  BigFont = kBigFontData.data();
}

}  // namespace assets
