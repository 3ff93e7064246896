#pragma once

#include <optional>
#include <string>
#include <vector>

#include "client/remote_status.h"
#include "core/clip_chunk.h"
#include "core/fit_state.h"
#include "core/host_info.h"
#include "core/tailnet_peer.h"
#include "core/text.h"

namespace tavrin::client {

// A picture of the host's pointer, cached by id.
struct CursorShapeImage {
  static constexpr size_t maxBytes = 262144;
  std::string id;
  Bytes png;
  double width = 0;
  double height = 0;
  double hotX = 0;
  double hotY = 0;
  bool operator==(const CursorShapeImage&) const = default;
};

// What a screen session tells the screen that shows it, on the session's
// main queue. Every event has a no-op default, so a listener overrides only
// what it shows.
class H264SessionObserver {
 public:
  virtual ~H264SessionObserver() = default;

  virtual void status(const RemoteStatus&) {}
  virtual void hostInfo(const HostInfo&) {}
  virtual void videoSize(int /*width*/, int /*height*/) {}
  virtual void stats(const StreamStats&) {}
  virtual void cursor(double /*x*/, double /*y*/) {}
  virtual void cursorShape(const CursorShapeImage&) {}
  virtual void lockChanged(bool /*locked*/) {}
  virtual void fitState(const FitState&) {}
  virtual void clipboard(const std::string&) {}
  virtual void clipboardImage(const Bytes&, ClipImageFormat) {}
  // Progress of a picture upload of more than one piece; nothing: it ended.
  virtual void imageUpload(std::optional<double>) {}
  virtual void tailnetPeers(const std::vector<TailnetPeer>&) {}
  virtual void soundPaused(bool) {}
  // Sound starts being heard, or has been silent for 3 s.
  virtual void soundPlaying(bool) {}
  virtual void inputJapanese(std::optional<bool>) {}
  virtual void curtain(bool /*on*/, const std::optional<std::string>& /*reason*/) {}
};

}  // namespace tavrin::client
