#pragma once

#include <functional>
#include <string>
#include <vector>

#include "hostkit/api/host_events.h"

namespace tavrin::test {

// The application's events as functions a test sets; unset ones do nothing.
struct FunctionEvents final : qel::HostEvents {
  std::function<void(const qel::ServerStatus&)> onStatus;
  std::function<void(bool)> onSound;
  std::function<void(bool)> onSoundPaused;
  std::function<void(bool)> onCurtain;
  std::function<void(const FitState&, const std::string&)> onFit;
  std::function<void(const std::string&, const std::string&)> onClipboardText;
  std::function<void(const std::vector<uint8_t>&, ClipImageFormat, const std::string&)> onClipboardPicture;
  std::function<void()> onLockRequested;
  std::function<void(const std::vector<std::string>&, bool)> onListening;
  std::function<void()> onShelfChanged;
  std::function<void(const ShelfItem&, const std::optional<std::filesystem::path>&)> onShelfArrival;
  std::function<void(const std::string&)> onCopyAsked;
  std::function<void(const std::set<std::string>&)> onPeersLive;
  std::function<void()> onPeersChanged;
  std::function<void(const std::vector<qel::HostProblem>&)> onProblems;

  void status(const qel::ServerStatus& status) override { call(onStatus, status); }
  void sound(bool on) override { call(onSound, on); }
  void soundPaused(bool paused) override { call(onSoundPaused, paused); }
  void curtain(bool up) override { call(onCurtain, up); }
  void fit(const FitState& state, const std::string& name) override { call(onFit, state, name); }
  void clipboardText(const std::string& text, const std::string& name) override { call(onClipboardText, text, name); }
  void clipboardPicture(const std::vector<uint8_t>& data, ClipImageFormat format, const std::string& name) override {
    call(onClipboardPicture, data, format, name);
  }
  void lockRequested() override { call(onLockRequested); }
  void listening(const std::vector<std::string>& problems, bool starting) override {
    call(onListening, problems, starting);
  }
  void shelfChanged() override { call(onShelfChanged); }
  void shelfArrival(const ShelfItem& item, const std::optional<std::filesystem::path>& saved) override {
    call(onShelfArrival, item, saved);
  }
  void copyAsked(const std::string& id) override { call(onCopyAsked, id); }
  void peersLive(const std::set<std::string>& live) override { call(onPeersLive, live); }
  void peersChanged() override { call(onPeersChanged); }
  void problems(const std::vector<qel::HostProblem>& problems) override { call(onProblems, problems); }

 private:
  template <class F, class... Args>
  static void call(const F& f, const Args&... args) {
    if (f) f(args...);
  }
};

}  // namespace tavrin::test
