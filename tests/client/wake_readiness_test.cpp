// The wake readiness rules over small machine lists.
#include "client/wake_readiness.h"

#include <gtest/gtest.h>

namespace tavrin::client {
namespace wake_readiness_test {

using namespace WakeReadiness;

Uuid idOf(uint8_t n) {
  Uuid id;
  id.bytes[15] = n;
  return id;
}

HostNetwork net(uint8_t macEnd, const std::string& address) {
  return {"aa:bb:cc:00:00:0" + std::to_string(macEnd), address, 24};
}

LinkFacts facts(std::optional<HostNetwork> network, std::vector<std::string> features = {"wake"},
                std::optional<bool> wakeArmed = std::nullopt, std::optional<bool> laptop = std::nullopt) {
  return LinkFacts{std::move(network), std::move(features), {}, wakeArmed, laptop};
}

enum Kind { mac, pc, other };
Machine machine(uint8_t n, bool isLink, Kind kind, std::optional<LinkFacts> facts = std::nullopt) {
  return Machine{idOf(n), "m" + std::to_string(n), isLink, kind == pc, kind == mac, std::move(facts)};
}

std::vector<Uuid> idsOf(const std::vector<Machine>& list) {
  std::vector<Uuid> ids;
  for (const auto& m : list) ids.push_back(m.id);
  return ids;
}

// The target: machine 1, a PC on 192.168.1.0/24 whose wake-on-LAN is armed
// unless a case says otherwise.
const Machine target = machine(1, true, pc, facts(net(1, "192.168.1.10"), {"wake", "armWake"}, true));
const Machine relayMac = machine(2, true, mac, facts(net(2, "192.168.1.20")));
const Machine relayPC = machine(3, true, pc, facts(net(3, "192.168.1.30")));
const Machine elsewhere = machine(4, true, mac, facts(net(4, "10.0.0.4")));
const Machine noWake = machine(5, true, mac, facts(net(5, "192.168.1.50"), {"curtain"}));
const Machine unknown = machine(6, true, mac);
const Machine notLink = machine(7, false, mac, facts(net(7, "192.168.1.70")));
// Another record of the target itself, with its MAC.
const Machine twin = machine(8, true, pc, facts(net(1, "192.168.1.11")));

TEST(WakeReadiness, Relays) {
  const std::vector<Machine> list{target, relayMac, elsewhere, noWake, unknown, notLink, twin, relayPC};
  const struct {
    const char* name;
    Machine machine;
    std::optional<Uuid> chosen;
    std::vector<Uuid> relays;
  } cases[] = {
      {"every eligible one in list order", target, std::nullopt, {idOf(2), idOf(3)}},
      {"an eligible choice alone", target, idOf(3), {idOf(3)}},
      {"an ineligible choice ignored", target, idOf(4), {idOf(2), idOf(3)}},
      {"a choice that is not a host ignored", target, idOf(7), {idOf(2), idOf(3)}},
      {"no facts, none", machine(1, true, pc), std::nullopt, {}},
      {"facts without network, none", machine(1, true, pc, facts(std::nullopt)), std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(idsOf(relays(c.machine, list, c.chosen)), c.relays);
  }
}

TEST(WakeReadiness, NextStep) {
  const std::vector<Machine> all{target, relayMac, relayPC, elsewhere, unknown};
  auto armedAs = [](std::optional<bool> armed, std::vector<std::string> features, Kind kind = pc) {
    return machine(1, true, kind, facts(net(1, "192.168.1.10"), std::move(features), armed));
  };
  const struct {
    const char* name;
    Machine machine;
    std::vector<Machine> list;
    std::optional<Uuid> chosen;
    std::optional<std::string> lastAnswer;
    Step step;
  } cases[] = {
      {"no facts", machine(1, true, pc), all, std::nullopt, std::nullopt, ConnectThis{}},
      {"facts without network, relays or not", machine(1, true, pc, facts(std::nullopt, {"wake"})), all, std::nullopt,
       std::nullopt, ConnectThis{}},
      {"armed with relays", target, all, std::nullopt, std::nullopt, Ready{}},
      {"arming unknown is no arming step", armedAs(std::nullopt, {}), all, std::nullopt, std::nullopt, Ready{}},
      {"unknown arming after denied: the first Mac relay", armedAs(std::nullopt, {}), all, std::nullopt, "denied",
       RelayLocalNetwork{"m2"}},
      {"a PC that can be asked to arm", armedAs(false, {"wake", "armWake"}), all, std::nullopt, std::nullopt, ArmPC{}},
      {"a PC without armWake", armedAs(false, {"wake"}), all, std::nullopt, std::nullopt, ArmMac{}},
      {"a Mac not armed", armedAs(false, {"armWake"}, mac), all, std::nullopt, std::nullopt, ArmMac{}},
      {"not armed wins over denied", armedAs(false, {}), all, std::nullopt, "denied", ArmMac{}},
      {"denied with only PC relays", target, all, idOf(3), "denied", Ready{}},
      {"another answer than denied", target, all, std::nullopt, "Denied", Ready{}},
      {"no relay: hosts without facts or not relaying yet, not those elsewhere",
       target,
       {target, elsewhere, unknown, noWake, notLink, machine(9, true, pc, facts(std::nullopt))},
       std::nullopt,
       std::nullopt,
       ConnectOther{{idOf(6), idOf(5), idOf(9)}}},
      {"no other host at all", target, {target}, std::nullopt, std::nullopt, ConnectOther{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(step(c.machine, c.list, c.chosen, c.lastAnswer), c.step);
  }
}

TEST(WakeReadiness, NotUp) {
  EXPECT_EQ(notUp(machine(1, true, pc, facts(std::nullopt, {}, std::nullopt, true))), NotUp::laptop);
  EXPECT_EQ(notUp(machine(1, true, pc, facts(std::nullopt, {}, std::nullopt, false))), NotUp::pc);
  EXPECT_EQ(notUp(machine(1, true, pc)), NotUp::pc);
  EXPECT_EQ(notUp(machine(1, true, mac, facts(std::nullopt, {}, std::nullopt, true))), NotUp::laptop);
  EXPECT_EQ(notUp(machine(1, true, mac)), NotUp::other);
}

}  // namespace wake_readiness_test
}  // namespace tavrin::client
