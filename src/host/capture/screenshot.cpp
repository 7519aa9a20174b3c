/*
 * Writes one frame of the show as two PNG files: its indexed pixels with their palette, and the
 * same picture scaled to 1600x1200. Both are encoded in memory before a file is created, then a
 * loop looks for a name that is free for the pair. Success and failure alike come back as one line
 * of text.
 */
#include "host/capture/capture.h"
#include "host/capture/png.h"

#include <cstdio>
#include <vector>

#include "host/picture/picture.h"
#include "host/system/system.h"

namespace host {

namespace {

bool Taken(const std::string& name) {
  return platform::Folder().Kind(name) != platform::Entry::kNone;
}

}  // namespace

std::string SaveScreenshot(uint32_t frame, const uint8_t* pixels, const uint8_t* dac6) {
  std::vector<uint8_t> indexed, wide;
  std::vector<uint32_t> scaled(1600 * 1200);
  Rect area = PictureArea(1600, 1200);
  SharpScaler scaler(area, UpscaleFactors(area, 1 << 16));
  scaler.Draw(pixels, ColoursOf(dac6), Rows{0, 200}, scaled.data(), 1600);
  if (!EncodeIndexedPng(indexed, pixels, dac6) || !EncodeRgbPng(wide, 1600, 1200, scaled.data()))
    return "talux: cannot make the screenshot's pictures";
  char base[32];
  std::snprintf(base, sizeof base, "talux-%06u", unsigned(frame));
  for (int n = 1; n < 1000; ++n) {
    // Frame 42 gives talux-000042.png and talux-000042-4x3.png, then talux-000042-2.png and so on
    // up to -999.
    std::string stem = n == 1 ? base : base + ("-" + std::to_string(n));
    std::string first = stem + ".png", second = stem + "-4x3.png";
    // Both names free, or on to the next suffix; another program may still take one
    // meanwhile, and the exclusive creation then refuses it.
    if (Taken(first) || Taken(second)) continue;
    bool madeFirst = false;
    try {
      OutputFile a = OutputFile::Create(first, Existing::kRefuse);
      madeFirst = true;
      a.Write(indexed.data(), indexed.size());
      a.Close();
      OutputFile b = OutputFile::Create(second, Existing::kRefuse);
      b.Write(wide.data(), wide.size());
      b.Close();
    } catch (const FileError& e) {
      // Half a pair is not kept. If the second name is now taken, the next suffix is tried; other
      // errors end the attempt with their message.
      if (madeFirst) platform::RemoveFile(first);
      if (madeFirst && Taken(second)) continue;
      return std::string("talux: screenshot: ") + e.what();
    }
    std::string line = "talux: screenshot ";
    line += first;
    line += " and ";
    line += second;
    return line;
  }
  return std::string("talux: screenshot: no free name for ") + base + ".png";
}

}  // namespace host
