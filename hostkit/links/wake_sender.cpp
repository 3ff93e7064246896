#include "hostkit/links/wake_sender.h"

#include <cerrno>

#include "core/host_network.h"
#include "core/log.h"
#include "hostkit/session/local_network.h"

namespace qel {

using tavrin::Log;
using tavrin::WakeRefusal;

namespace {

struct Target {
  platform::UdpSender::Interface via;
  std::string broadcast;
};

// The first usable interface and its broadcast address, or nothing.
std::optional<Target> target(const platform::NetworkInterfaces& interfaces) {
  const auto usable = LocalNetwork::interfaces(interfaces);
  if (usable.empty()) return std::nullopt;
  const auto& first = usable.front();
  const auto broadcast = first.network.broadcast();
  if (!broadcast) return std::nullopt;
  return Target{{first.name, first.index, first.network.address}, *broadcast};
}

}  // namespace

WakeSender::WakeSender(std::shared_ptr<platform::NetworkInterfaces> interfaces,
                       std::shared_ptr<platform::UdpSender> udp)
    : interfaces_(std::move(interfaces)), udp_(std::move(udp)) {}

WakeRefusal WakeSender::refusal(int error) {
  return error == EPERM || error == EACCES || error == EHOSTUNREACH ? WakeRefusal::denied : WakeRefusal::noNetwork;
}

std::optional<WakeRefusal> WakeSender::send(const std::string& hardwareAddress) {
  const auto packet = tavrin::HostNetwork::magicPacket(hardwareAddress);
  if (!packet || !interfaces_ || !udp_) return WakeRefusal::noNetwork;
  const auto to = target(*interfaces_);
  if (!to) return WakeRefusal::noNetwork;
  const auto outcome = udp_->send(*packet, to->via, {to->broadcast, "255.255.255.255"}, {9, 7});
  std::string line = "wake: sent " + std::to_string(outcome.sent) + " of 4 on " + to->via.name;
  if (outcome.sent == 0) line += " (errno " + std::to_string(outcome.error) + ")";
  Log::info(line);
  if (outcome.sent > 0) return std::nullopt;
  return refusal(outcome.error);
}

std::optional<WakeRefusal> WakeSender::probe() {
  if (!interfaces_ || !udp_) return WakeRefusal::noNetwork;
  const auto to = target(*interfaces_);
  if (!to) return WakeRefusal::noNetwork;
  const auto outcome = udp_->send({0}, to->via, {to->broadcast}, {9});
  if (outcome.sent == 1) {
    Log::info("wake: probe went out");
    return std::nullopt;
  }
  Log::info("wake: probe failed (errno " + std::to_string(outcome.error) + ")");
  return refusal(outcome.error);
}

}  // namespace qel
