/*
 * Reads and writes palette PNGs whole through libpng. Each public function opens the file and
 * creates libpng's structs, then leaves the calls that may fail to a body function, whose setjmp
 * turns a libpng error into a false return. The structs are destroyed in the public function,
 * after success and failure alike. A read fills a local image and hands it over only when
 * everything succeeded.
 */
#include "pngio.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>

namespace assettools {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The part that libpng may longjmp out of: it keeps no locals of its own, so nothing is
// clobbered; result and rows live in the caller's frame.
bool ReadBody(png_structp png, png_infop info, std::FILE* f, IndexedImage& result,
              std::vector<png_bytep>& rows, std::string& error) {
  // With no error handler installed, libpng reports a fatal error by jumping back here, and setjmp
  // then returns non-zero. It has to stand before the first call that can fail, which would
  // otherwise have nowhere to jump to.
  if (setjmp(png_jmpbuf(png))) {
    error = "is a damaged PNG file";
    return false;
  }
  png_init_io(png, f);
  // The caller has already read the 8 signature bytes; without this libpng would look for them at
  // byte 8.
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) {
    error = "is not an indexed (palette) PNG";
    return false;
  }
  if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
    error = "is interlaced; save it without interlacing";
    return false;
  }
  // Unpacks 1, 2 and 4-bit indices to one byte each, so that a row takes width bytes; it must be
  // requested before png_read_update_info.
  if (png_get_bit_depth(png, info) < 8) png_set_packing(png);
  png_read_update_info(png, info);
  result.width = int(png_get_image_width(png, info));
  result.height = int(png_get_image_height(png, info));
  png_colorp colours = nullptr;
  int count = 0;
  png_get_PLTE(png, info, &colours, &count);
  result.paletteSize = count;
  for (int e = 0; e < count && e < 256; ++e) {
    result.palette[size_t(3 * e)] = colours[e].red;
    result.palette[size_t(3 * e + 1)] = colours[e].green;
    result.palette[size_t(3 * e + 2)] = colours[e].blue;
  }
  // Sized before the row pointers are taken, since a later reallocation would leave them dangling.
  // At width 300, row 2 starts at byte 600.
  result.pixels.assign(size_t(result.width) * size_t(result.height), 0);
  rows.resize(size_t(result.height));
  for (int y = 0; y < result.height; ++y)
    rows[size_t(y)] = result.pixels.data() + size_t(y) * size_t(result.width);
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  return true;
}

bool WriteBody(png_structp png, png_infop info, std::FILE* f, const IndexedImage& image,
               png_colorp colours) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colours, 256);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y)
    png_write_row(png, image.pixels.data() + size_t(y) * size_t(image.width));
  png_write_end(png, info);
  return true;
}

}  // namespace

bool ReadIndexedPng(const std::string& path, IndexedImage& image, std::string& error) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    error = "cannot be opened";
    return false;
  }
  png_byte signature[8] = {};
  if (std::fread(signature, 1, 8, f.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    error = "is not a PNG file";
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  IndexedImage result;
  std::vector<png_bytep> rows;
  bool ok = png && info && ReadBody(png, info, f.get(), result, rows, error);
  // ReadBody did not run in this case, so the reason is set here.
  if (!png || !info) error = "cannot be read (out of memory)";
  png_destroy_read_struct(&png, &info, nullptr);
  if (ok) image = std::move(result);
  return ok;
}

bool WriteIndexedPng(const std::string& path, const IndexedImage& image) {
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::array<png_color, 256> colours{};
  for (size_t e = 0; e < colours.size(); ++e)
    colours[e] =
        png_color{image.palette[3 * e], image.palette[3 * e + 1], image.palette[3 * e + 2]};
  bool ok = png && info && WriteBody(png, info, f.get(), image, colours.data());
  png_destroy_write_struct(&png, &info);
  // Flushing pushes out stdio's buffered bytes while a failure, such as a full disk, can still be
  // returned.
  return ok && std::fflush(f.get()) == 0;
}

}  // namespace assettools
