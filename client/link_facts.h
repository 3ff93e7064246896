#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/notification_center.h"
#include "core/clock.h"
#include "core/date.h"
#include "core/host_info.h"
#include "core/host_network.h"
#include "platform/defaults.h"

namespace tavrin::client {

// What a host last said about itself, kept so that the device still knows,
// once a machine sleeps, which hosts can wake it: its network identity, its
// feature words, whether its own wake-on-LAN is armed and whether it is a
// laptop. Stored as JSON bytes in the defaults, one key per host.
struct LinkFacts {
  // Posted with the facts key as object whenever stored facts change.
  static constexpr const char* changed = "LinkFacts.changed";

  std::optional<HostNetwork> network{};
  std::vector<std::string> features{};
  Date learned{};
  std::optional<bool> wakeArmed{};
  std::optional<bool> laptop{};

  // The host's greeting listed `feature` among its words.
  bool offers(HostFeature feature) const;
  // The host sends wake packets and knows its network.
  bool canWakeOthers() const;
  // The host can wake the machine with `target`'s identity: it wakes
  // others, shares the target's network, and is not that machine itself.
  bool canWake(const HostNetwork& target) const;

  bool operator==(const LinkFacts&) const = default;

  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("network", self.network);
    v("features", self.features);
    v("learned", self.learned);
    v("wakeArmed", self.wakeArmed);
    v("laptop", self.laptop);
  }

  // Facts by key over the defaults, telling `notifications` of each change.
  class Store {
   public:
    Store(std::shared_ptr<platform::Defaults> defaults, std::shared_ptr<NotificationCenter> notifications,
          ClockPtr clock);

    // What is stored under `key`; nothing when nothing is, or it does not decode.
    std::optional<LinkFacts> load(const std::string& key) const;
    // Stores what a host's greeting says. A greeting without a network keeps
    // the one known; when nothing but the date would change, nothing is
    // stored or posted.
    void remember(const HostInfo& info, const std::string& key);
    // The host armed its wake-on-LAN: stored and posted even when known,
    // nothing when no facts are stored.
    void markArmed(const std::string& key);

   private:
    void store(const LinkFacts& facts, const std::string& key);

    std::shared_ptr<platform::Defaults> defaults_;
    std::shared_ptr<NotificationCenter> notifications_;
    ClockPtr clock_;
  };
};

}  // namespace tavrin::client
