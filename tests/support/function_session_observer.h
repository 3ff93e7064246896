#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/h264_session_observer.h"

namespace tavrin::test {

// A screen session's events as functions a test sets; unset ones do nothing.
// The test keeps it alive: the session holds it weakly.
struct FunctionSessionObserver final : client::H264SessionObserver {
  std::function<void(const client::RemoteStatus&)> onStatus;
  std::function<void(const HostInfo&)> onHostInfo;
  std::function<void(int width, int height)> onVideoSize;
  std::function<void(const client::StreamStats&)> onStats;
  std::function<void(double x, double y)> onCursor;
  std::function<void(const client::CursorShapeImage&)> onCursorShape;
  std::function<void(bool locked)> onLockChanged;
  std::function<void(const FitState&)> onFitState;
  std::function<void(const std::string&)> onClipboard;
  std::function<void(const Bytes&, ClipImageFormat)> onClipboardImage;
  std::function<void(std::optional<double>)> onImageUpload;
  std::function<void(const std::vector<TailnetPeer>&)> onTailnetPeers;
  std::function<void(bool)> onSoundPaused;
  std::function<void(bool)> onSoundPlaying;
  std::function<void(std::optional<bool>)> onInputJapanese;
  std::function<void(bool on, const std::optional<std::string>& reason)> onCurtain;

  void status(const client::RemoteStatus& status) override { call(onStatus, status); }
  void hostInfo(const HostInfo& info) override { call(onHostInfo, info); }
  void videoSize(int width, int height) override { call(onVideoSize, width, height); }
  void stats(const client::StreamStats& stats) override { call(onStats, stats); }
  void cursor(double x, double y) override { call(onCursor, x, y); }
  void cursorShape(const client::CursorShapeImage& shape) override { call(onCursorShape, shape); }
  void lockChanged(bool locked) override { call(onLockChanged, locked); }
  void fitState(const FitState& state) override { call(onFitState, state); }
  void clipboard(const std::string& text) override { call(onClipboard, text); }
  void clipboardImage(const Bytes& data, ClipImageFormat format) override { call(onClipboardImage, data, format); }
  void imageUpload(std::optional<double> progress) override { call(onImageUpload, progress); }
  void tailnetPeers(const std::vector<TailnetPeer>& peers) override { call(onTailnetPeers, peers); }
  void soundPaused(bool paused) override { call(onSoundPaused, paused); }
  void soundPlaying(bool playing) override { call(onSoundPlaying, playing); }
  void inputJapanese(std::optional<bool> japanese) override { call(onInputJapanese, japanese); }
  void curtain(bool on, const std::optional<std::string>& reason) override { call(onCurtain, on, reason); }

 private:
  template <class F, class... Args>
  static void call(const F& f, const Args&... args) {
    if (f) f(args...);
  }
};

}  // namespace tavrin::test
