#include "client/wake_readiness.h"

#include <algorithm>

#include "core/enum_words.h"
#include "core/fit_state.h"
#include "core/host_info.h"

namespace tavrin::client::WakeReadiness {
namespace {

bool knowsNetwork(const Machine& machine) { return machine.facts && machine.facts->network; }

}  // namespace

std::vector<Machine> relays(const Machine& machine, const std::vector<Machine>& list,
                            const std::optional<Uuid>& chosen) {
  if (!knowsNetwork(machine)) return {};
  const HostNetwork& target = *machine.facts->network;
  std::vector<Machine> kept;
  for (const Machine& other : list) {
    // A relay offers "wake", shares the machine's network and is not the
    // same machine under another entry (same MAC).
    if (other.id != machine.id && other.isLink && other.facts && other.facts->canWake(target)) {
      kept.push_back(other);
    }
  }
  if (chosen) {
    const auto found = std::find_if(kept.begin(), kept.end(), [&](const Machine& m) { return m.id == *chosen; });
    if (found != kept.end()) return {*found};
  }
  return kept;
}

Step step(const Machine& machine, const std::vector<Machine>& list, const std::optional<Uuid>& chosen,
          const std::optional<std::string>& lastAnswer) {
  if (!knowsNetwork(machine)) return ConnectThis{};
  const auto found = relays(machine, list, chosen);
  if (!found.empty()) {
    if (machine.facts->wakeArmed == false) {
      if (machine.isPC && machine.facts->offers(HostFeature::armWake)) return ArmPC{};
      return ArmMac{};
    }
    if (lastAnswer == rawValue(WakeRefusal::denied)) {
      const auto mac = std::find_if(found.begin(), found.end(), [](const Machine& m) { return m.isMac; });
      if (mac != found.end()) return RelayLocalNetwork{mac->name};
    }
    return Ready{};
  }
  ConnectOther other;
  for (const Machine& x : list) {
    if (x.id != machine.id && x.isLink && !(x.facts && x.facts->canWakeOthers())) other.ids.push_back(x.id);
  }
  return other;
}

NotUp notUp(const Machine& machine) {
  if (machine.facts && machine.facts->laptop == true) return NotUp::laptop;
  return machine.isPC ? NotUp::pc : NotUp::other;
}

}  // namespace tavrin::client::WakeReadiness
