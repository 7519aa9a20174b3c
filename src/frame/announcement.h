#pragma once
// Scenes 8 and 9: three lines of big letters on black while the floor is built on the
// background page, then the mirrored wave picture rolled up a full height and back under
// a rotating palette. Each returns true when its key test found a key waiting.
namespace frame {

// Keeps the colour table in ScratchPalette, fades to black, clears the pages, shows the
// text in the kept colours, then 200 floor steps on page 2; one key test at the end.
bool Announcement();
// The waves on page 1 behind a fade, then 401 passes of two retraces: shown rolled up by
// 0, 1, ..., 200, 199, ..., 0 rows while the gradient rotates one entry a pass.
bool RollingWaves();

}  // namespace frame
