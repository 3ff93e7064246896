#pragma once

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hostkit/api/peer_shelves.h"

namespace tavrin::test {

// Other hosts as a test scripts them: their lists and live flags, and the
// answer each fetch will get, by "<host>/<item id>". What is asked is
// recorded. A host that is not live (or not listed) answers nothing at
// once, before the call returns, as the kit's links do; a live host's
// answers wait until answerAll(), as if they came later on the main queue.
class PeerShelvesStandIn final : public qel::api::PeerShelves {
 public:
  std::vector<qel::api::PeerShelf> remotes;
  std::map<std::string, client::ShelfContent> contents;
  std::map<std::string, std::filesystem::path> files;
  std::map<std::string, Bytes> thumbs;
  // What was asked, one line each: "fetch <host>/<item>", "thumb ...",
  // "file <host>/<item> <folder>".
  std::vector<std::string> asked;

  std::string identity() override { return "0123456789abcdef0123456789abcdef"; }
  std::vector<qel::api::PeerShelf> rows() override { return remotes; }
  std::set<std::string> live() override {
    std::set<std::string> ids;
    for (const auto& remote : remotes)
      if (remote.live) ids.insert(remote.id);
    return ids;
  }
  std::vector<std::string> paired() override {
    std::vector<std::string> ids;
    for (const auto& remote : remotes) ids.push_back(remote.id);
    return ids;
  }
  void fetch(const std::string& itemID, const std::string& peerID,
             std::function<void(std::optional<client::ShelfContent>)> done) override {
    answer("fetch", peerID + "/" + itemID, contents, std::move(done));
  }
  void fetchThumbnail(const std::string& itemID, const std::string& peerID,
                      std::function<void(std::optional<Bytes>)> done) override {
    answer("thumb", peerID + "/" + itemID, thumbs, std::move(done));
  }
  void fetchFile(const ShelfItem& item, const std::string& peerID, const std::filesystem::path& folder,
                 std::function<void(std::optional<std::filesystem::path>)> done) override {
    answer("file", peerID + "/" + item.id + " " + folder.string(), files, std::move(done), peerID + "/" + item.id);
  }
  void remove(const std::string& peerID) override {
    std::erase_if(remotes, [&](const auto& remote) { return remote.id == peerID; });
  }

  // Gives every waiting answer, in the order asked; how many there were.
  size_t answerAll() {
    auto waiting = std::move(pending_);
    pending_.clear();
    for (auto& answer : waiting) answer();
    return waiting.size();
  }
  void setLive(const std::string& id, bool live) {
    for (auto& remote : remotes)
      if (remote.id == id) remote.live = live;
  }

 private:
  template <class Value, class Done>
  void answer(const char* what, const std::string& line, const std::map<std::string, Value>& script, Done done,
              std::optional<std::string> key = std::nullopt) {
    asked.push_back(std::string(what) + " " + line);
    const auto id = key.value_or(line);
    const auto host = id.substr(0, id.find('/'));
    if (!live().contains(host)) return done(std::nullopt);
    const auto found = script.find(id);
    std::optional<Value> value = found == script.end() ? std::nullopt : std::optional<Value>(found->second);
    pending_.push_back([done = std::move(done), value = std::move(value)] { done(value); });
  }

  std::vector<std::function<void()>> pending_;
};

}  // namespace tavrin::test
