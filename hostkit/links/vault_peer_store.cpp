#include "hostkit/links/vault_peer_store.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "core/log.h"
#include "core/peer_policy.h"
#include "core/shelf_peer.h"
#include "hostkit/session/token_store.h"

namespace qel {

using tavrin::Log;
using Json = nlohmann::json;

namespace {

std::optional<std::string> textField(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<uint16_t> port(const Json& object) {
  const auto found = object.find("port");
  if (found == object.end()) return std::nullopt;
  if (found->is_number_unsigned()) {
    const auto value = found->get<uint64_t>();
    if (value <= 65535) return static_cast<uint16_t>(value);
  }
  return std::nullopt;
}

std::optional<LinkPeer> decodePeer(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  LinkPeer peer;
  auto id = textField(object, "id");
  auto name = textField(object, "name");
  auto host = textField(object, "host");
  auto theirPass = textField(object, "theirPass");
  const auto number = port(object);
  if (!id || !name || !host || !theirPass || !number) return std::nullopt;
  // No pass of ours yet: the key left out, or null as other writers put it.
  if (object.contains("ourPass") && !object.at("ourPass").is_null()) {
    auto ourPass = textField(object, "ourPass");
    if (!ourPass) return std::nullopt;
    peer.ourPass = std::move(*ourPass);
  }
  if (!tavrin::ShelfPeer::isID(*id) || !tavrin::ShelfPeer::isPass(*theirPass)) return std::nullopt;
  peer.id = std::move(*id);
  peer.name = std::move(*name);
  peer.host = std::move(*host);
  peer.port = *number;
  peer.theirPass = std::move(*theirPass);
  return peer;
}

// Adds what memory holds to the stored list: memory's version of a peer
// wins, peers only memory knows come last.
std::vector<LinkPeer> merged(std::vector<LinkPeer> stored, const std::vector<LinkPeer>& memory) {
  for (const auto& peer : memory) {
    auto same = std::find_if(stored.begin(), stored.end(), [&](const LinkPeer& p) { return p.id == peer.id; });
    if (same != stored.end()) {
      *same = peer;
    } else {
      stored.push_back(peer);
    }
  }
  return stored;
}

}  // namespace

std::optional<std::vector<LinkPeer>> VaultPeerStore::decode(const PeerVault::Bytes& bytes) {
  const auto json = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (json.is_discarded() || !json.is_object() || !json.contains("version")) return std::nullopt;
  const auto peers = json.find("peers");
  if (peers == json.end() || !peers->is_array()) return std::nullopt;
  std::vector<LinkPeer> list;
  for (const auto& entry : *peers)
    if (auto peer = decodePeer(entry)) list.push_back(std::move(*peer));
  return list;
}

std::optional<PeerVault::Bytes> VaultPeerStore::encode(const std::vector<LinkPeer>& peers) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& peer : peers) {
    nlohmann::ordered_json entry{
        {"id", peer.id}, {"name", peer.name}, {"host", peer.host}, {"port", peer.port}, {"theirPass", peer.theirPass}};
    if (!peer.ourPass.empty()) entry["ourPass"] = peer.ourPass;
    list.push_back(std::move(entry));
  }
  try {
    const auto text = nlohmann::ordered_json{{"version", 1}, {"peers", std::move(list)}}.dump();
    return PeerVault::Bytes(text.begin(), text.end());
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

VaultPeerStore::VaultPeerStore(std::shared_ptr<PeerVault> vault, tavrin::ClockPtr clock)
    : vault_(std::move(vault)), clock_(std::move(clock)) {
  auto read = vault_->load();
  switch (read.outcome) {
    case PeerVault::Read::Outcome::missing:
      return;
    case PeerVault::Read::Outcome::failed:
      unread_ = true;
      return;
    case PeerVault::Read::Outcome::found:
      break;
  }
  if (auto list = decode(read.bytes)) {
    list_ = std::move(*list);
  } else {
    Log::info("peers unreadable, starting with none");
  }
}

void VaultPeerStore::addObserver(std::function<void()> observer) {
  std::lock_guard lock(mutex_);
  observers_.push_back(std::move(observer));
}

std::vector<LinkPeer> VaultPeerStore::peers() const {
  std::lock_guard lock(mutex_);
  return list_;
}

std::optional<LinkPeer> VaultPeerStore::peer(const std::string& id) const {
  std::lock_guard lock(mutex_);
  for (const auto& peer : list_)
    if (peer.id == id) return peer;
  return std::nullopt;
}

std::optional<std::string> VaultPeerStore::peerID(const std::string& pass) const {
  if (!tavrin::ShelfPeer::isPass(pass)) return std::nullopt;
  const double now = clock_->uptime();
  std::lock_guard lock(mutex_);
  // Every entry is compared, none skipped after a match, so the time taken
  // tells nothing of where (or whether) the pass was found.
  const std::string* found = nullptr;
  for (const auto& peer : list_) {
    if (peer.ourPass.empty()) continue;
    if (tavrin::PeerPolicy::constantTimeEqual(peer.ourPass, pass)) found = &peer.id;
  }
  for (const auto& [id, entry] : pending_) {
    if (now - entry.at > pendingLife) continue;
    if (tavrin::PeerPolicy::constantTimeEqual(entry.pass, pass)) found = &id;
  }
  if (!found) return std::nullopt;
  return *found;
}

std::optional<std::string> VaultPeerStore::issuePass(const std::string& id, const std::string& name) {
  auto pass = TokenStore::makeToken();
  if (!pass) {
    Log::info("peer pass not issued: no secure random bytes");
    return std::nullopt;
  }
  {
    std::lock_guard lock(mutex_);
    readAgain();
    auto stored = std::find_if(list_.begin(), list_.end(), [&](const LinkPeer& p) { return p.id == id; });
    if (stored != list_.end()) {
      // The pass it held stops opening the shelf now.
      stored->ourPass = *pass;
      pending_.erase(id);
      persist();
    } else {
      pending_[id] = Pending{name, *pass, clock_->uptime()};
    }
  }
  notify();
  return pass;
}

void VaultPeerStore::add(const std::string& id, const std::string& name, const std::string& host, uint16_t port,
                         const std::string& theirPass) {
  size_t count = 0;
  {
    std::lock_guard lock(mutex_);
    readAgain();
    const double now = clock_->uptime();
    std::erase_if(pending_, [now](const auto& entry) { return now - entry.second.at > pendingLife; });
    std::optional<std::string> bound;
    if (auto entry = pending_.find(id); entry != pending_.end()) {
      bound = std::move(entry->second.pass);
      pending_.erase(entry);
    }
    auto stored = std::find_if(list_.begin(), list_.end(), [&](const LinkPeer& p) { return p.id == id; });
    // The same peer again (a device may send it without end): nothing to
    // store, say or tell.
    if (stored != list_.end() && !bound && stored->name == name && stored->host == host && stored->port == port &&
        stored->theirPass == theirPass)
      return;
    if (stored == list_.end()) {
      list_.push_back({id, name, host, port, theirPass, bound.value_or(std::string())});
    } else {
      stored->name = name;
      stored->host = host;
      stored->port = port;
      stored->theirPass = theirPass;
      if (bound) stored->ourPass = std::move(*bound);
    }
    persist();
    count = list_.size();
  }
  Log::info("peer added (" + std::to_string(count) + " in all)");
  notify();
}

bool VaultPeerStore::remove(const std::string& id) {
  bool removed = false;
  size_t count = 0;
  {
    std::lock_guard lock(mutex_);
    readAgain();
    removed = pending_.erase(id) > 0;
    const auto before = list_.size();
    std::erase_if(list_, [&](const LinkPeer& p) { return p.id == id; });
    if (list_.size() != before) {
      removed = true;
      persist();
    }
    count = list_.size();
  }
  if (!removed) return false;
  Log::info("peer removed (" + std::to_string(count) + " left)");
  notify();
  return true;
}

void VaultPeerStore::readAgain() {
  if (!unread_) return;
  auto read = vault_->load();
  switch (read.outcome) {
    case PeerVault::Read::Outcome::failed:
      return;
    case PeerVault::Read::Outcome::missing:
      break;
    case PeerVault::Read::Outcome::found:
      // What was stored comes back, with the changes made meanwhile.
      if (auto stored = decode(read.bytes)) list_ = merged(std::move(*stored), list_);
      break;
  }
  unread_ = false;
}

void VaultPeerStore::persist() {
  if (unread_) {
    Log::info("peers not saved: the stored record could not be read, so it is left as it is");
    return;
  }
  if (list_.empty()) {
    vault_->save(std::nullopt);
    return;
  }
  if (auto bytes = encode(list_)) vault_->save(*bytes);
}

void VaultPeerStore::notify() {
  std::vector<std::function<void()>> observers;
  {
    std::lock_guard lock(mutex_);
    observers = observers_;
  }
  for (const auto& observer : observers)
    if (observer) observer();
}

}  // namespace qel
