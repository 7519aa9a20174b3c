#include "host/capture/png.h"

#include <png.h>

#include <array>
#include <csetjmp>
#include <new>

#include "host/picture/picture.h"

namespace host {

namespace {

struct PngSink {
  std::vector<uint8_t>* out;
  bool outOfMemory = false;
};

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  try {
    sink->out->insert(sink->out->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    sink->outOfMemory = true;
  }
  // Out of the handler first: the jump back must not leave a C++ exception behind.
  if (sink->outOfMemory) png_error(png, "out of memory");
}

void PngFlush(png_structp) {}

[[noreturn]] void PngError(png_structp png, png_const_charp) { std::longjmp(png_jmpbuf(png), 1); }

void PngWarning(png_structp, png_const_charp) {}

// A PNG of width x height pixels of 8-bit channels in the colour type given, appended to out:
// header(png, info) adds what the type needs before the header is written, and row(y) gives
// row y as libpng takes it. Both run where a failure jumps back out of them, so they hold
// nothing that needs its destructor run.
template <typename Header, typename Row>
bool EncodePng(std::vector<uint8_t>& out, int width, int height, int colourType,
               const Header& header, const Row& row) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  PngSink sink{&out};
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (sink.outOfMemory) throw std::bad_alloc();
    return false;
  }
  png_set_write_fn(png, &sink, PngWrite, PngFlush);
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, colourType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  header(png, info);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, row(y));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool EncodeIndexedPng(std::vector<uint8_t>& out, const uint8_t* pixels, const uint8_t* dac6) {
  std::array<uint8_t, 768> palette;
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = Expand6(dac6[i]);
  return EncodeIndexedPng(out, pc::kFrameWidth, pc::kFrameHeight, pixels, palette);
}

bool EncodeIndexedPng(std::vector<uint8_t>& out, int width, int height, const uint8_t* pixels,
                      std::span<const uint8_t> rgb) {
  const auto palette = [&](png_structp png, png_infop info) {
    png_color entries[256];
    const int count = int(std::min<size_t>(rgb.size() / 3, 256));
    for (int e = 0; e < count; ++e)
      entries[e] = png_color{rgb[size_t(3 * e)], rgb[size_t(3 * e + 1)], rgb[size_t(3 * e + 2)]};
    png_set_PLTE(png, info, entries, count);
  };
  return EncodePng(out, width, height, PNG_COLOR_TYPE_PALETTE, palette, [&](int y) {
    return const_cast<png_bytep>(pixels + size_t(width) * size_t(y));
  });
}

bool EncodeRgbPng(std::vector<uint8_t>& out, int width, int height, const uint32_t* argb) {
  std::vector<png_byte> row(size_t(width) * 3);
  return EncodePng(
      out, width, height, PNG_COLOR_TYPE_RGB, [](png_structp, png_infop) {},
      [&](int y) {
        const uint32_t* in = argb + size_t(y) * size_t(width);
        for (size_t x = 0; x < size_t(width); ++x) {
          row[3 * x] = png_byte(in[x] >> 16);
          row[3 * x + 1] = png_byte(in[x] >> 8);
          row[3 * x + 2] = png_byte(in[x]);
        }
        return row.data();
      });
}

}  // namespace host
