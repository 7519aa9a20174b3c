#pragma once
// Helpers for the scene tests: pages as byte vectors, pictures rendered with the blitters
// on the work page, frames looked up by number.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gfx/graphics.h"
#include "testkit/testkit.h"

namespace scenes {

using Picture = std::vector<uint8_t>;

inline Picture PageCopy(uint16_t page) {
  const uint8_t* p = gfx::PagePixels(page);
  return Picture(p, p + pc::kFrameBytes);
}

// What `draw` leaves on page 1 when page 1 starts as `background`. Overwrites page 1.
inline Picture Render(const Picture& background, const std::function<void()>& draw) {
  std::memcpy(gfx::PagePixels(1), background.data(), pc::kFrameBytes);
  uint8_t active = gfx::ActivePage;
  gfx::SetActivePage(1);
  draw();
  gfx::SetActivePage(active);
  return PageCopy(1);
}

// The frame with this number; the host must keep every frame.
inline const testkit::Frame& Shown(const testkit::CapturingHost& host, uint32_t number) {
  const testkit::Frame& f = host.frames.at(number - host.frames.front().number);
  EXPECT_EQ(f.number, number);
  return f;
}

// The first frame from `from` on whose picture differs from `still`, 0 if none.
inline uint32_t FirstChange(const testkit::CapturingHost& host, uint32_t from,
                            const Picture& still) {
  for (const testkit::Frame& f : host.frames)
    if (f.number >= from && f.pixels != still) return f.number;
  return 0;
}

// The first frame from `from` on that shows `picture`, 0 if none.
inline uint32_t FirstShowing(const testkit::CapturingHost& host, uint32_t from,
                             const Picture& picture) {
  for (const testkit::Frame& f : host.frames)
    if (f.number >= from && f.pixels == picture) return f.number;
  return 0;
}

// Where two pictures first differ, for failure messages.
inline std::string FirstDifference(const Picture& a, const Picture& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i])
      return "(" + std::to_string(i % 320) + ", " + std::to_string(i / 320) +
             "): " + std::to_string(a[i]) + " vs " + std::to_string(b[i]);
  return a.size() == b.size() ? "none" : "sizes";
}

// First frame number labelled `scene`, 0 if none.
inline uint32_t FirstFrameOf(const testkit::CapturingHost& host, const std::string& scene) {
  for (size_t i = 0; i < host.scenes.size(); ++i)
    if (host.scenes[i] == scene) return uint32_t(i + 1);
  return 0;
}

inline size_t FramesOf(const testkit::CapturingHost& host, const std::string& scene) {
  size_t n = 0;
  for (const std::string& s : host.scenes) n += s == scene;
  return n;
}

}  // namespace scenes

#define EXPECT_PICTURE(shown, expected) \
  EXPECT_TRUE((shown) == (expected))    \
      << "first difference " << scenes::FirstDifference(shown, expected)
