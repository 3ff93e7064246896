#pragma once

#include <functional>
#include <string_view>

namespace qel::app {

// Every step of the launch, by who contributes it; the app root's order
// table alone says when each runs.
enum class LaunchStepId {
  // The app delegate's, and the kit's through it.
  rememberSavedToken,
  startUpdater,
  relabelSavedSecret,
  giveMacSoundBack,
  registerSettingDefaults,
  applyMute,
  startServer,
  startPeerLinks,
  startFileNotices,
  watchLockState,
  watchDisplays,
  applyKeepAwake,
  // The shelf's settings.
  applyShelfSettings,
  // The features'.
  emptyDropFolder,
  acceptDrops,
  giveBackInput,
  startArrivalNotices,
  makeHotKey,
  buildMenu,
  checkProblem,
  startProblemTimer,
  updateIcon,
  startWidgetFeed,
  answerLaunches,
  registerLinkHandler,
  openGuideIfFirstRun,
};
inline constexpr size_t launchStepCount = static_cast<size_t>(LaunchStepId::openGuideIfFirstRun) + 1;

// The step's name, as the log and the launch's report give it.
std::string_view nameOf(LaunchStepId step);

// One step of the launch: which, and what it does. Any feature contributes
// its own steps.
struct LaunchStep {
  LaunchStepId id;
  std::function<void()> run;
};

}  // namespace qel::app
