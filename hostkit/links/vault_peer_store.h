#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "hostkit/links/peer_vault.h"
#include "hostkit/session/peer_store.h"

namespace qel {

// The other Links this host shares its shelf with, kept in a vault (the
// keychain file in the application) for the whole run. Issues passes:
// a pass for a Veru that is not stored yet waits in memory, honoured for
// `pendingLife` seconds of uptime, until an `add` binds it. Safe on any
// thread: one lock guards the list, the pending passes and the observers;
// the vault is called under it, observers outside it on the changing thread.
class VaultPeerStore final : public PeerStore {
 public:
  static constexpr double pendingLife = 600;

  // Loads the stored peers. A record that cannot be decoded leaves the
  // store empty and is overwritten by the first change; a vault that could
  // not be read leaves it empty too, but nothing is written over the stored
  // record until a read succeeds again.
  VaultPeerStore(std::shared_ptr<PeerVault> vault, tavrin::ClockPtr clock);

  void addObserver(std::function<void()> observer) override;
  std::vector<LinkPeer> peers() const override;
  std::optional<LinkPeer> peer(const std::string& id) const;
  std::optional<std::string> peerID(const std::string& pass) const override;
  std::optional<std::string> issuePass(const std::string& id, const std::string& name) override;
  void add(const std::string& id, const std::string& name, const std::string& host, uint16_t port,
           const std::string& theirPass) override;
  bool remove(const std::string& id) override;

  // The peers record: {"version": 1, "peers": [...]}. Decoding needs an
  // object with "version" (any value) and a "peers" array, else nothing;
  // each peer is then taken or dropped on its own (a missing or mistyped
  // field, a port outside 0...65535, an id or theirPass of the wrong form).
  static std::optional<std::vector<LinkPeer>> decode(const PeerVault::Bytes& bytes);
  // Nothing when a text is not well-formed UTF-8.
  static std::optional<PeerVault::Bytes> encode(const std::vector<LinkPeer>& peers);

 private:
  struct Pending {
    std::string name;
    std::string pass;
    double at = 0;
  };

  // With the lock held. After a failed read, before each change: reads the
  // vault again and, once that works, takes the stored peers back in.
  void readAgain();
  // Writes the list, unless the stored record is still unread.
  void persist();
  void notify();

  std::shared_ptr<PeerVault> vault_;
  tavrin::ClockPtr clock_;
  mutable std::mutex mutex_;
  std::vector<LinkPeer> list_;
  std::map<std::string, Pending> pending_;
  std::vector<std::function<void()>> observers_;
  // The stored record could not be read: it may hold peers this store does
  // not know, so it is read again before anything is written over it.
  bool unread_ = false;
};

}  // namespace qel
