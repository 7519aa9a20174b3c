#include "effects/starfield.h"
#include "frame/announcement.h"
#include "frame/cloud.h"
#include "frame/credits.h"
#include "frame/frame.h"
#include "frame/opening.h"
#include "frame/sphere.h"

namespace frame {

namespace {

// The starfield stops on a key without reporting it: the next scene's test sees the key.
bool StarfieldScene() {
  effects::StarfieldTitle();
  return false;
}

// Likewise the dot trail: the point cloud's first frame is shown before its test.
bool DotTrailScene() {
  DotTrailPrelude();
  return false;
}

}  // namespace

std::span<const Scene> SceneSequence() {
  static constexpr Scene kScenes[] = {
      {"LogoDrop", LogoDrop},
      {"NestSwing", NestSwing},
      {"EggThrows", EggThrows},
      {"HenLanding", HenLanding},
      {"EggSlide", EggSlide},
      {"PaletteTint", PaletteTint},
      {"StarfieldTitle", StarfieldScene},
      {"Announcement", Announcement},
      {"RollingWaves", RollingWaves},
      {"WireSphere", WireSphere},
      {"DotTrailPrelude", DotTrailScene},
      {"PointCloud", PointCloud},
      {"CreditsScroll", CreditsScroll},
  };
  return kScenes;
}

}  // namespace frame
