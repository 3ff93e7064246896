#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/client_hello.h"
#include "hostkit/session/peer.h"
#include "hostkit/session/peer_store.h"
#include "hostkit/session/remote_server.h"
#include "hostkit/session/throttled_line.h"

namespace qel {

// The one step that decides what a connection is, from the first message it
// sends: the device (a hello with the token), the device's shelf connection
// (a shelf hello with the token), another Veru's shelf connection (a shelf
// hello with a pass we issued) or nobody (anything else). It alone holds
// the token and reads the passes; the session and the shelf service only
// take what it admits. A refused connection gets no second attempt and
// hears `authFailed` after a delay.
// Registers with the server; everything runs on the server queue.
class Admission : public std::enable_shared_from_this<Admission> {
 public:
  // The verdicts.
  struct Device {
    tavrin::ClientHello hello;
  };
  struct DeviceShelf {
    bool operator==(const DeviceShelf&) const = default;
  };
  struct OtherHost {
    std::string id;    // the Veru the pass was issued to
    std::string pass;  // the pass it presented
    bool operator==(const OtherHost&) const = default;
  };
  struct Refused {
    bool operator==(const Refused&) const = default;
  };
  using Verdict = std::variant<Refused, Device, DeviceShelf, OtherHost>;

  // The Veru that holds `pass`, if any.
  using PassHolder = std::function<std::optional<std::string>(const std::string& pass)>;

  // The decision alone, for the first message's bytes: `token` is this
  // machine's token (none while it cannot be read: then only a pass gets
  // in); without `passHolder` no other Veru does.
  static Verdict decide(const std::vector<uint8_t>& first, const std::optional<std::string>& token,
                        const PassHolder& passHolder);

  struct Setup {
    std::shared_ptr<RemoteServer> server;
    // The current token; nothing while it cannot be read.
    std::function<std::optional<std::string>()> token;
    // The passes we issued; none: no other Veru gets in.
    std::shared_ptr<PeerStore> passes;
    // Where admitted connections go (server queue). Without a taker, that
    // kind of connection is refused like a wrong token.
    std::function<void(const std::shared_ptr<Peer>&, const tavrin::ClientHello&)> device;
    // The device's shelf connection (no other host) or another Veru's.
    std::function<void(const std::shared_ptr<Peer>&, const std::optional<OtherHost>&)> shelf;
    // Seconds before a refused connection hears so: guessing stays slow.
    // Each further failure from the same address, while its last one is
    // less than `failureMemory` seconds old, doubles the wait, up to
    // `maxFailureDelay` (kept below the server's hello time-out, so the
    // answer still comes). The token is judged at once whatever the
    // address's record: a device behind the guesser's address gets in.
    double failureDelay = 1;
    double maxFailureDelay = 8;
    double failureMemory = 60;
  };

  // Addresses whose failures are remembered at most; past it the stalest go.
  static constexpr size_t maxRememberedAddresses = 4096;

  static std::shared_ptr<Admission> make(Setup setup);

 private:
  explicit Admission(Setup setup);
  void admit(const std::shared_ptr<Peer>& peer, const std::vector<uint8_t>& first);
  void refuse(const std::shared_ptr<Peer>& peer);
  // Counts one more failure from `host`: the seconds its answer waits.
  double failureFrom(const std::string& host);

  Setup setup_;
  // A stranger can try token after token: its lines are collapsed, with counts.
  ThrottledLine authLine_;
  struct Failures {
    unsigned count = 0;
    double last = 0;
  };
  std::map<std::string, Failures> failures_;
};

}  // namespace qel
