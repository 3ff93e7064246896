#pragma once

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostkit/session/token_store.h"
#include "platform/linux/file_defaults.h"
#include "platform/linux/file_keychain.h"
#include "tests/host/host_ends.h"
#include "tests/host/host_process.h"
#include "tests/host/tray_device.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"
#include "tests/support/x_clipboard_flood.h"
#include "tests/support/xvfb.h"

namespace qel::app {

// The tray application on a desktop of its own.
struct TrayHost {
  std::unique_ptr<tavrin::test::Xvfb> xvfb;
  tavrin::test::TempHome home;
  std::unique_ptr<HostProcess> host;
  std::unique_ptr<StderrSeen> errors;

  // What went wrong, or "".
  std::string start() {
    std::string error;
    xvfb = tavrin::test::Xvfb::start(640, 480, &error);
    if (!xvfb) return error;
    // Set up before: the first-run guide would take the keyboard's focus.
    platform::linux::FileDefaults(home.paths().defaultsFile()).set("firstRunGuideDone", true);
    host = std::make_unique<HostProcess>(HostProcess::Setup{
        .home = home.root(), .stderrPipe = true, .display = xvfb->display(), .environment = noDesktopBuses});
    if (!host->waitForLink(30)) return "the host printed no link";
    errors = std::make_unique<StderrSeen>(*host);
    return "";
  }
};

// The tray application on a desktop of its own, a device connected to it.
struct TrayHostWithDevice : TrayHost {
  TrayDevice device;

  // What went wrong, or "".
  std::string start() {
    if (auto failed = TrayHost::start(); !failed.empty()) return failed;
    TokenStore tokens(std::make_shared<platform::linux::FileKeychain>(home.paths().keychainFile()));
    device.connect(host->port(), tokens.token().value_or(""));
    if (!tavrin::test::waitUntil([&] { return device.live(); }, 30)) return "the device did not get in";
    return "";
  }
};

// A process's resident memory in KiB.
inline int64_t residentKB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  return -1;
}

inline double secondsFrom(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What became of the host while programs asked its clipboard without pause.
struct ClipboardFloodRun {
  std::string failure;
  // The seconds each curtain change took to be answered, in order.
  std::vector<double> curtain;
  uint64_t asked = 0;
  uint64_t answered = 0;
  int64_t residentBeforeKB = 0;
  int64_t residentAfterKB = 0;
  // From SIGTERM to the exit, and the exit status; nothing when it did not
  // end within the stop's own limit and more.
  double stopSeconds = 0;
  std::optional<int> status;

  double longestCurtain() const { return curtain.empty() ? 0 : *std::max_element(curtain.begin(), curtain.end()); }
};

// The device's copy puts the host on the clipboard; then `programs`
// programs ask it for its types without pause for `seconds`, while the
// device turns the curtain on and off and waits each time for the host's
// answer; SIGTERM then ends the host with the flood still going.
inline ClipboardFloodRun floodTheHostsClipboard(TrayHostWithDevice& desk, double seconds, size_t programs) {
  using tavrin::test::waitUntil;
  ClipboardFloodRun run;
  desk.device.sendClipboard("from the device");
  if (!desk.errors->waitFor("clipboard text from phone", 30))
    return run.failure = "the device's copy was not taken", run;
  tavrin::test::XClipboardFlood flood(desk.xvfb->display(), {.programs = programs});
  if (!flood.running()) return run.failure = "the programs could not open the display", run;
  // The host owns the clipboard and answers.
  if (!waitUntil([&] { return flood.answered() > 0; }, 30)) return run.failure = "the host answered no program", run;
  run.residentBeforeKB = residentKB(desk.host->pid());
  const auto start = std::chrono::steady_clock::now();
  for (bool on = true; secondsFrom(start) < seconds; on = !on) {
    const auto told = desk.device.curtainAnswers();
    const auto asked = std::chrono::steady_clock::now();
    desk.device.setCurtain(on, false);
    if (!waitUntil([&] { return desk.device.curtainAnswers() > told; }, 30))
      return run.failure = "no curtain answer in 30 s", run;
    run.curtain.push_back(secondsFrom(asked));
  }
  run.asked = flood.asked();
  run.answered = flood.answered();
  run.residentAfterKB = residentKB(desk.host->pid());
  const auto stopAsked = std::chrono::steady_clock::now();
  run.status = desk.host->terminate(SIGTERM, 30, &desk.errors->text);
  run.stopSeconds = secondsFrom(stopAsked);
  return run;
}

}  // namespace qel::app
