#include "app/plug/launch_step.h"

#include <array>

namespace qel::app {

std::string_view nameOf(LaunchStepId step) {
  // In the enum's order.
  static constexpr std::array<std::string_view, launchStepCount> names = {
      "rememberSavedToken",  "startUpdater",        "relabelSavedSecret", "giveMacSoundBack", "registerSettingDefaults",
      "applyMute",           "startServer",         "startPeerLinks",     "startFileNotices", "watchLockState",
      "watchDisplays",       "applyKeepAwake",      "applyShelfSettings", "emptyDropFolder",  "acceptDrops",
      "giveBackInput",       "startArrivalNotices", "makeHotKey",         "buildMenu",        "checkProblem",
      "startProblemTimer",   "updateIcon",          "startWidgetFeed",    "answerLaunches",   "registerLinkHandler",
      "openGuideIfFirstRun",
  };
  return names[static_cast<size_t>(step)];
}

}  // namespace qel::app
