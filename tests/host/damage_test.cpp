#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "host/core/core.h"
#include "host/picture/picture.h"
#include "pc/machine.h"
#include "testkit/testkit.h"

namespace {

// Every frame of the whole show, drawn into a window that keeps what it showed by redrawing
// only the rows that changed, must equal the same frame drawn in full.
class DamageHost : public host::ScriptedHost {
 public:
  struct Window {
    host::Rect area;
    int width, height;
    host::SharpScaler scaler;
    std::vector<uint32_t> kept, full;
    Window(int w, int h, host::Rect a)
        : area(a), width(w), height(h), scaler(a, host::UpscaleFactors(a, 1 << 16)),
          kept(size_t(w) * size_t(h), 0xFF000000u), full(kept) {}
  };
  std::vector<Window> windows;
  host::FrameChanges changes;
  std::map<std::string, int> framesPerScene, unchangedPerScene;
  int64_t rowsRedrawn = 0, frames = 0;
  std::string firstMismatch;

  void OnRetrace(pc::Machine& machine, const pc::RetraceView& view) override {
    ScriptedHost::OnRetrace(machine, view);
    if (!view.graphics) return;
    ++frames;
    ++framesPerScene[std::string(view.scene)];
    host::Rows rows = changes.Update(view.pixels, view.dac);
    // Nothing to redraw: the window already equals the full redraw of the frame before.
    if (rows.Empty()) {
      ++unchangedPerScene[std::string(view.scene)];
      return;
    }
    rowsRedrawn += rows.last - rows.first;
    const host::Colours colours = host::ColoursOf(view.dac);
    for (Window& w : windows) {
      w.scaler.Draw(view.pixels, colours, rows, w.kept.data(), w.width);
      w.scaler.Draw(view.pixels, colours, host::Rows{0, 200}, w.full.data(), w.width);
      if (firstMismatch.empty() && w.kept != w.full)
        firstMismatch = "frame " + std::to_string(view.frame) + " (" + std::string(view.scene) +
                        ") at " + std::to_string(w.area.w) + "x" + std::to_string(w.area.h);
    }
  }
};

TEST(Damage, RedrawingChangedRowsEqualsAFullRedrawThroughTheWholeShow) {
  testkit::TempDir dir;
  pc::MachineConfig config;
  config.currentDirectory = dir.path();
  DamageHost host;
  // An exact multiple across with edges between rows; and a size with edges both ways,
  // off-centre in a larger surface.
  host.windows.emplace_back(640, 480, host::Rect{0, 0, 640, 480});
  host.windows.emplace_back(520, 340, host::Rect{36, 7, 437, 328});
  pc::Machine machine(config, host);
  ASSERT_EQ(machine.Run(frame::IntroMain), 0);
  EXPECT_EQ(host.firstMismatch, "");
  // Every scene was seen, so each one's way of changing the picture was tried.
  for (const char* scene : {"LogoDrop", "NestSwing", "EggThrows", "HenLanding", "EggSlide",
                            "PaletteTint", "StarfieldTitle", "Announcement", "RollingWaves",
                            "WireSphere", "DotTrailPrelude", "PointCloud", "CreditsScroll"})
    EXPECT_GT(host.framesPerScene[scene], 0) << scene;
  EXPECT_GT(host.frames, 7000);
  // Unchanged frames and partial bands both happened: the cheap paths were taken.
  int unchanged = 0;
  for (const auto& [scene, count] : host.unchangedPerScene) unchanged += count;
  EXPECT_GT(unchanged, 0);
  EXPECT_LT(host.rowsRedrawn, host.frames * 200);
}

}  // namespace
