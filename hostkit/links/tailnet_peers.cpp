#include "hostkit/links/tailnet_peers.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/enum_words.h"
#include "core/log.h"
#include "hostkit/session/natural_order.h"
#include "platform/large_blocks.h"

namespace qel {

using tavrin::Log;
using tavrin::TailnetPeer;
using Json = nlohmann::json;

namespace {

// A status key that breaks its type makes the whole answer unreadable; a
// null stands for a missing key.
struct Unreadable {};

const Json* field(const Json& object, const char* key, Json::value_t type) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  if (found->type() != type) throw Unreadable{};
  return &*found;
}

std::optional<std::string> text(const Json& node, const char* key) {
  const Json* value = field(node, key, Json::value_t::string);
  if (!value) return std::nullopt;
  return value->get<std::string>();
}

// One node as a peer; nothing for a node that does not qualify.
std::optional<TailnetPeer> peer(const Json& node) {
  const auto os = text(node, "OS");
  const auto name = text(node, "HostName");
  const auto dnsName = text(node, "DNSName");
  const Json* addresses = field(node, "TailscaleIPs", Json::value_t::array);
  std::optional<std::string> address;
  if (addresses) {
    for (const auto& entry : *addresses) {
      if (!entry.is_string()) throw Unreadable{};
      const auto& candidate = entry.get_ref<const std::string&>();
      if (!address && candidate.find(':') == std::string::npos) address = candidate;
    }
  }
  bool online = false;
  if (const Json* value = field(node, "Online", Json::value_t::boolean)) online = value->get<bool>();

  const auto kind = TailnetPeers::hostOS(os.value_or(""));
  if (!kind || !address || !name || name->empty()) return std::nullopt;
  TailnetPeer result;
  result.name = *name;
  result.address = *address;
  if (dnsName) {
    std::string trimmed = *dnsName;
    if (trimmed.ends_with('.')) trimmed.pop_back();
    if (!trimmed.empty()) result.dnsName = trimmed;
  }
  result.os = std::string(tavrin::rawValue(*kind));
  result.online = online;
  return result;
}

bool isExecutableFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

const std::vector<std::string>& TailnetPeers::defaultCandidates() {
  static const std::vector<std::string> candidates{"/usr/bin/tailscale", "/usr/local/bin/tailscale",
                                                   "/snap/bin/tailscale"};
  return candidates;
}

TailnetPeers::TailnetPeers(std::shared_ptr<platform::ChildProcess> children, std::vector<std::string> candidates)
    : children_(std::move(children)), candidates_(std::move(candidates)) {}

std::optional<tavrin::HostOS> TailnetPeers::hostOS(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  if (lower == "macos") return tavrin::HostOS::mac;
  if (lower == "windows") return tavrin::HostOS::windows;
  if (lower == "linux") return tavrin::HostOS::linux;
  return std::nullopt;
}

std::vector<TailnetPeer> TailnetPeers::parse(std::string_view status) {
  const Json root = Json::parse(status, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return {};
  std::vector<TailnetPeer> peers;
  try {
    std::vector<const Json*> nodes;
    if (const Json* others = field(root, "Peer", Json::value_t::object)) {
      for (const auto& [key, node] : others->items()) {
        if (!node.is_object()) throw Unreadable{};
        nodes.push_back(&node);
      }
    }
    if (const Json* self = field(root, "Self", Json::value_t::object)) nodes.push_back(self);
    for (const Json* node : nodes)
      if (auto found = peer(*node)) peers.push_back(std::move(*found));
  } catch (const Unreadable&) {
    return {};
  }
  const NaturalOrder order;
  std::stable_sort(peers.begin(), peers.end(),
                   [&order](const TailnetPeer& a, const TailnetPeer& b) { return order(a.name, b.name); });
  return peers;
}

std::vector<TailnetPeer> TailnetPeers::read(double timeout) {
  const auto program = std::find_if(candidates_.begin(), candidates_.end(), isExecutableFile);
  if (program == candidates_.end() || !children_) return {};
  platform::ChildProcess::Command command;
  command.program = *program;
  command.arguments = {"status", "--json"};
  command.timeout = timeout;
  command.outputLimit = outputLimit;
  auto result = children_->run(command);
  using End = platform::ChildProcess::Result::End;
  switch (result.end) {
    case End::notStarted:
      Log::info("tailnet peers: could not run tailscale (" + result.error + ")");
      return {};
    case End::timedOut:
      Log::info("tailnet peers: tailscale did not answer");
      return {};
    case End::outputTooLarge:
      Log::info("tailnet peers: tailscale's answer was too large");
      return {};
    case End::stopped:
      return {};
    case End::exited:
    case End::signalled:
      break;
  }
  auto peers = parse(result.output);
  // A large tailnet's answer is parsed into a tree many times its size; freed,
  // that memory stays with the process (hundreds of megabytes for tens of
  // thousands of peers) unless it is handed back.
  const bool large = result.output.size() >= trimAfterBytes;
  result.output = std::string();
  if (large) platform::giveBackFreedMemory();
  return peers;
}

}  // namespace qel
