#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/fit_state.h"
#include "core/tailnet_peer.h"

namespace qel {

// The tailnet's machines, as the Tailscale command line lists them. Blocks
// its caller for at most `timeout` seconds; an empty list on any failure.
class TailnetReading {
 public:
  virtual ~TailnetReading() = default;
  virtual std::vector<tavrin::TailnetPeer> read(double timeout) = 0;
};

// Wake-on-LAN for one hardware address: nothing when at least one packet
// went out, `denied` when the system refused the sending, `noNetwork`
// otherwise (bad address text, no usable interface, sending failed).
class WakeSending {
 public:
  virtual ~WakeSending() = default;
  virtual std::optional<tavrin::WakeRefusal> send(const std::string& hardwareAddress) = 0;
};

}  // namespace qel
