#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qel {

// Another Mac running this application that shares our shelf.
struct LinkPeer {
  std::string id;
  std::string name;
  std::string host;
  uint16_t port = 0;
  std::string theirPass;  // the pass that Veru gave us
  std::string ourPass;    // the pass we gave it
  bool operator==(const LinkPeer&) const = default;
};

// The store of other Links as the session server uses it. State lives under
// the store's own lock; observers run after every change, on the changing
// thread, and must only post work elsewhere.
class PeerStore {
 public:
  virtual ~PeerStore() = default;
  virtual void addObserver(std::function<void()> observer) = 0;
  virtual std::vector<LinkPeer> peers() const = 0;
  // The Veru whose pass (stored, or pending and at most 600 s old) equals
  // `pass`, compared in constant time; nothing unless `pass` has the form
  // of a pass.
  virtual std::optional<std::string> peerID(const std::string& pass) const = 0;
  // A new pass for the Veru `id`; nothing when no secure random bytes could
  // be had.
  virtual std::optional<std::string> issuePass(const std::string& id, const std::string& name) = 0;
  virtual void add(const std::string& id, const std::string& name, const std::string& host, uint16_t port,
                   const std::string& theirPass) = 0;
  virtual bool remove(const std::string& id) = 0;
};

}  // namespace qel
