#pragma once

#include <filesystem>

namespace qel::app {

// Draws the guide's 32 screenshots into `folder` (made with its parents
// when missing), each offscreen at 520 × 540. Nothing is reported: a
// picture that cannot be drawn or written is left out. Needs the widget
// application; runs on its thread.
void renderGuideSnapshots(const std::filesystem::path& folder);

}  // namespace qel::app
