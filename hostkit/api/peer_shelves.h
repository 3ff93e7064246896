#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/shelf_content.h"
#include "core/shelf_item.h"
#include "core/text.h"

namespace qel::api {

// One other host this one shares shelves with, as last heard.
struct PeerShelf {
  std::string id;
  std::string name;
  bool live = false;
  std::vector<tavrin::ShelfItem> items;
  bool operator==(const PeerShelf&) const = default;
};

// The shelves of the other hosts this one is paired with. Changes are told
// through the kit's events (HostEvents::peersLive, peersChanged). Every call
// and every completion on the main queue.
class PeerShelves {
 public:
  virtual ~PeerShelves() = default;
  // This host's own identity, as the others know it.
  virtual std::string identity() = 0;
  // Every paired host in the order they were paired, with its rows.
  virtual std::vector<PeerShelf> rows() = 0;
  // The ids of the hosts whose shelves are reachable now.
  virtual std::set<std::string> live() = 0;
  // The ids of the hosts paired with this one (kept across runs).
  virtual std::vector<std::string> paired() = 0;
  // A row's text or picture; nothing when it could not be had.
  virtual void fetch(const std::string& itemID, const std::string& peerID,
                     std::function<void(std::optional<tavrin::client::ShelfContent>)> done) = 0;
  virtual void fetchThumbnail(const std::string& itemID, const std::string& peerID,
                              std::function<void(std::optional<tavrin::Bytes>)> done) = 0;
  // A file row saved into `folder` under a free name; the new file or nothing.
  virtual void fetchFile(const tavrin::ShelfItem& item, const std::string& peerID, const std::filesystem::path& folder,
                         std::function<void(std::optional<std::filesystem::path>)> done) = 0;
  // Stops sharing with that host; it hears so and forgets this one.
  virtual void remove(const std::string& peerID) = 0;
};

}  // namespace qel::api
