#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/tray_host_with_device.h"
#include "tests/support/openbox.h"
#include "tests/support/run_on.h"
#include "tests/support/wait.h"
#include "tests/support/x_input_recorder.h"

namespace qel::app {

// A desktop of its own (Xvfb and openbox, a plain Xlib window in front) with
// the tray application and a device on it, whose keys go out by the
// thousand while the device turns the curtain on and off: for the host's
// key tests and the keys' benchmark.

// Letters of an ANSI keyboard (the device's key codes), in turn.
inline const std::vector<std::pair<uint16_t, char>> burstLetters = {
    {17, 't'}, {4, 'h'},  {14, 'e'}, {12, 'q'}, {32, 'u'}, {34, 'i'}, {8, 'c'},  {40, 'k'}, {11, 'b'},
    {15, 'r'}, {31, 'o'}, {13, 'w'}, {45, 'n'}, {3, 'f'},  {7, 'x'},  {38, 'j'}, {46, 'm'}, {35, 'p'},
    {1, 's'},  {9, 'v'},  {37, 'l'}, {0, 'a'},  {6, 'z'},  {16, 'y'}, {2, 'd'},  {5, 'g'}};

// The keys the server repeats by itself while they are held, as a program
// reads them.
inline std::vector<unsigned> repeatingKeys(const tavrin::test::XInputRecorder& reader) {
  std::vector<unsigned> codes;
  for (unsigned code = 8; code < 256; ++code)
    if (reader.autoRepeats(code)) codes.push_back(code);
  return codes;
}

struct KeyDesk : TrayHostWithDevice {
  std::unique_ptr<tavrin::test::Openbox> openbox;
  std::unique_ptr<tavrin::test::XInputRecorder> field;

  std::string start() {
    if (auto failed = TrayHostWithDevice::start(); !failed.empty()) return failed;
    std::string error;
    for (int attempt = 0; attempt < 3 && !openbox; ++attempt)
      openbox = tavrin::test::Openbox::start(xvfb->display(), 1, &error);
    if (!openbox) return error;
    field = tavrin::test::XInputRecorder::openManaged(xvfb->display(), "KeyField", &error);
    return field ? "" : error;
  }

  // Sends `count` presses (each a key-down and its key-up) at once; the
  // text they type.
  std::string sendPresses(int count) {
    std::string typed;
    tavrin::test::runOn(*device.main, [&] {
      for (int i = 0; i < count; ++i) {
        const auto [code, letter] = burstLetters[size_t(i) % burstLetters.size()];
        device.session->send(tavrin::ClientMessage(tavrin::ClientMessage::Key{code, true, false, {}}));
        device.session->send(tavrin::ClientMessage(tavrin::ClientMessage::Key{code, false, false, {}}));
        typed += letter;
      }
    });
    return typed;
  }

  // The seconds from asking the curtain `on` to the host's answer; 30 and
  // more when none came within 30 s.
  double answerTo(bool on) {
    const auto told = device.curtainAnswers();
    const auto asked = std::chrono::steady_clock::now();
    device.setCurtain(on, false);
    tavrin::test::waitUntil([&] { return device.curtainAnswers() > told; }, 30);
    return secondsFrom(asked);
  }

  // The seconds each rise and each lowering of the curtain took to be answered.
  struct Answers {
    std::vector<double> rises;
    std::vector<double> lowerings;
    double longest() const {
      double most = 0;
      for (const auto* all : {&rises, &lowerings})
        for (double seconds : *all) most = std::max(most, seconds);
      return most;
    }
    double longestRise() const { return rises.empty() ? 0 : *std::max_element(rises.begin(), rises.end()); }
    double longestLowering() const {
      return lowerings.empty() ? 0 : *std::max_element(lowerings.begin(), lowerings.end());
    }
  };

  // Turns the curtain on and off for at least `seconds` and until `done`
  // holds (a minute at most), ending lowered.
  Answers curtainWhile(double seconds, const std::function<bool()>& done) {
    Answers answers;
    const auto start = std::chrono::steady_clock::now();
    for (bool on = true; secondsFrom(start) < seconds || answers.lowerings.size() < 2 || !done(); on = !on) {
      (on ? answers.rises : answers.lowerings).push_back(answerTo(on));
      if (secondsFrom(start) > 60) break;
    }
    if (answers.rises.size() > answers.lowerings.size()) answers.lowerings.push_back(answerTo(false));
    return answers;
  }

  // The longest rise answered when nothing else goes on.
  double quietRise() {
    double longest = 0;
    for (int i = 0; i < 3; ++i) {
      longest = std::max(longest, answerTo(true));
      answerTo(false);
    }
    return longest;
  }
};

}  // namespace qel::app
