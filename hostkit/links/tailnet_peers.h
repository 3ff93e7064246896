#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host_os.h"
#include "core/tailnet_peer.h"
#include "hostkit/session/tailnet_reading.h"
#include "platform/child_process.h"

namespace qel {

// The tailnet's machines from the Tailscale command line's status: runs
// the first tool of its candidate list with "status" and "--json" and
// lists every Mac, Windows or Linux machine that has a tailnet IPv4
// address, sorted by name. Every failure is an empty list. Keeps no state
// between reads; several may run at once.
class TailnetPeers final : public TailnetReading {
 public:
  // Where the tool is looked for, in order.
  static const std::vector<std::string>& defaultCandidates();
  // A large tailnet's status fits.
  static constexpr size_t outputLimit = 16u * 1024 * 1024;
  // From this size of an answer on, the memory its parse freed is handed
  // back to the system at once.
  static constexpr size_t trimAfterBytes = 1024 * 1024;

  explicit TailnetPeers(std::shared_ptr<platform::ChildProcess> children,
                        std::vector<std::string> candidates = defaultCandidates());

  // Blocks for at most about `timeout` seconds: a tool still running then
  // is killed with everything it started, and always reaped.
  std::vector<tavrin::TailnetPeer> read(double timeout) override;

  // The peers of a status answer; empty when it is not JSON, not an object,
  // or a key read here holds a value of another type.
  static std::vector<tavrin::TailnetPeer> parse(std::string_view status);
  // "macOS", "windows" and "linux" in any letter case; nothing otherwise.
  static std::optional<tavrin::HostOS> hostOS(std::string_view text);

 private:
  std::shared_ptr<platform::ChildProcess> children_;
  std::vector<std::string> candidates_;
};

}  // namespace qel
