#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/queue.h"
#include "hostkit/api/device_clipboard.h"
#include "hostkit/api/host_problem.h"
#include "hostkit/api/host_status.h"
#include "hostkit/api/pairing.h"
#include "hostkit/api/peer_shelves.h"
#include "hostkit/api/shelf_access.h"
#include "hostkit/shelf/shelf_parts.h"

namespace platform {
class Environment;
class EventPoster;
class HostNames;
class NetworkInterfaces;
}  // namespace platform

namespace qel {

class ClipboardBridge;
class ClipboardExchange;
class FitControl;
class HostDescription;
class SessionRelays;
class HostObservers;
class PeerLinks;
class RemoteServer;
class TokenStore;
class WakeSender;

// The doors the kit hands out: each holds only the parts it opens onto.

class KitShelfAccess final : public api::ShelfAccess {
 public:
  // `clipboard`: the bridge to the desktop's clipboard; none (headless):
  // nothing is put on a clipboard.
  // `names`: this machine's names, which it stamps on what is added by hand
  // (none: MacName::fallback).
  // Each call goes to the one part of the shelf that does it.
  explicit KitShelfAccess(ShelfParts shelf, std::weak_ptr<ClipboardBridge> clipboard = {},
                          std::shared_ptr<platform::HostNames> names = nullptr)
      : ledger_(std::move(shelf.ledger)),
        intake_(std::move(shelf.intake)),
        saving_(std::move(shelf.saving)),
        export_(std::move(shelf.exporting)),
        clipboard_(std::move(clipboard)),
        names_(std::move(names)) {}
  std::vector<tavrin::ShelfItem> rows() override;
  std::optional<tavrin::Bytes> thumbnail(const std::string& id) override;
  std::optional<std::string> text(const std::string& id) override;
  std::optional<tavrin::ClipPicture> picture(const std::string& id) override;
  std::optional<std::filesystem::path> file(const std::string& id) override;
  std::optional<tavrin::ShelfItem> putText(const std::string& text, const std::string& from,
                                           const std::string& fromKind) override;
  std::optional<tavrin::ShelfItem> putPicture(std::span<const uint8_t> bytes, const std::string& from,
                                              const std::string& fromKind) override;
  std::optional<tavrin::ShelfItem> putFile(const std::filesystem::path& source, const std::string& name,
                                           const std::string& from, const std::string& fromKind, bool move) override;
  std::optional<tavrin::ShelfItem> putByHand(const std::string& text, const std::string& from, bool secret) override;
  bool pin(const std::string& id, bool pinned) override;
  bool remove(const std::string& id) override;
  std::optional<std::filesystem::path> save(const std::string& id, const std::filesystem::path& target,
                                            bool replacing) override;
  std::optional<std::filesystem::path> saveToFolder(const std::string& id) override;
  std::optional<std::filesystem::path> dragOutCopy(const std::string& id) override;
  bool pruneNow() override;
  bool copyText(const std::string& text, bool toPhone, bool keep, bool concealed) override;
  bool copyPicture(const tavrin::ClipPicture& picture, bool toPhone, bool keep) override;
  bool copyFile(const std::filesystem::path& file) override;
  std::optional<std::filesystem::path> savedCopy(const std::string& id) override;
  std::filesystem::path saveFolder() override;
  std::optional<tavrin::ShelfItem> addText(const std::string& text, bool secret) override;
  std::optional<tavrin::ShelfItem> addPicture(std::span<const uint8_t> bytes) override;
  std::optional<tavrin::ShelfItem> addFile(const std::filesystem::path& source, const std::string& name) override;
  std::optional<std::filesystem::path> saveFileToFolder(const std::string& id) override;
  Choices choices() override;
  void setKeepsThisMacsCopies(bool keeps) override;
  void setChosenFolder(std::optional<std::filesystem::path> folder) override;
  void setAsksEachTime(bool asks) override;
  std::filesystem::path downloadsFolder() override;
  size_t unpinnedCount(const std::optional<std::string>& fromKind) override;
  size_t pinnedCount() override;
  size_t clearUnpinned(const std::optional<std::string>& fromKind) override;
  std::optional<tavrin::ShelfItem> putConnection(const std::string& link, const std::string& connection,
                                                 const std::string& from, const std::string& fromKind,
                                                 double lifetime) override;

 private:
  std::string machineName() const;

  const std::shared_ptr<ShelfLedger> ledger_;
  const std::shared_ptr<ShelfIntake> intake_;
  const std::shared_ptr<ShelfSaving> saving_;
  const std::shared_ptr<ShelfExport> export_;
  const std::weak_ptr<ClipboardBridge> clipboard_;
  const std::shared_ptr<platform::HostNames> names_;
};

class KitPeerShelves final : public api::PeerShelves {
 public:
  explicit KitPeerShelves(std::shared_ptr<PeerLinks> links) : links_(std::move(links)) {}
  std::string identity() override;
  std::vector<api::PeerShelf> rows() override;
  std::set<std::string> live() override;
  std::vector<std::string> paired() override;
  void fetch(const std::string& itemID, const std::string& peerID,
             std::function<void(std::optional<tavrin::client::ShelfContent>)> done) override;
  void fetchThumbnail(const std::string& itemID, const std::string& peerID,
                      std::function<void(std::optional<tavrin::Bytes>)> done) override;
  void fetchFile(const tavrin::ShelfItem& item, const std::string& peerID, const std::filesystem::path& folder,
                 std::function<void(std::optional<std::filesystem::path>)> done) override;
  void remove(const std::string& peerID) override;

 private:
  const std::shared_ptr<PeerLinks> links_;
};

class KitDeviceClipboard final : public api::DeviceClipboard {
 public:
  explicit KitDeviceClipboard(std::weak_ptr<ClipboardExchange> exchange) : exchange_(std::move(exchange)) {}
  void sendText(std::string text) override;
  void sendPicture(tavrin::Bytes bytes, tavrin::ClipImageFormat format) override;
  bool acceptsPictures() override;

 private:
  const std::weak_ptr<ClipboardExchange> exchange_;
};

class KitPairing final : public api::Pairing {
 public:
  // `local`: the kit's flag for connections from this machine, and how the
  // kit changes it (held weakly by its maker; nothing once the kit is gone).
  struct Local {
    std::shared_ptr<std::atomic<bool>> allowed;
    std::function<void(bool)> set;
  };
  KitPairing(std::shared_ptr<TokenStore> tokens, std::weak_ptr<RemoteServer> server,
             std::shared_ptr<platform::HostNames> names, Local local = {})
      : tokens_(std::move(tokens)), server_(std::move(server)), names_(std::move(names)), local_(std::move(local)) {}
  std::optional<std::string> connectionLink(const std::string& host) override;
  std::optional<std::string> shareString(const std::string& host) override;
  bool newToken() override;
  void disconnectAll() override;
  bool localAllowed() override;
  void setLocalAllowed(bool allowed) override;

 private:
  const std::shared_ptr<TokenStore> tokens_;
  const std::weak_ptr<RemoteServer> server_;
  const std::shared_ptr<platform::HostNames> names_;
  const Local local_;
};

// Also tells the listeners what keeps devices away, each change once.
class KitStatus final : public api::HostStatus, public std::enable_shared_from_this<KitStatus> {
 public:
  struct Parts {
    tavrin::QueuePtr main;
    // The machine's services and the session's parts are held weakly: a
    // window that keeps the door keeps none of them alive once the kit is
    // gone, and then the checks answer as if nothing worked.
    std::weak_ptr<platform::NetworkInterfaces> interfaces;
    std::weak_ptr<TokenStore> tokens;
    std::weak_ptr<HostDescription> description;
    std::shared_ptr<HostObservers> observers;
    std::weak_ptr<platform::Environment> environment;
    std::weak_ptr<platform::EventPoster> poster;
    std::weak_ptr<FitControl> fit;
    std::weak_ptr<SessionRelays> relays;
    std::shared_ptr<platform::HostNames> names;
    // The local-network probe runs on the worker queue.
    tavrin::QueuePtr worker;
    std::weak_ptr<WakeSender> wake;
  };
  explicit KitStatus(Parts parts) : parts_(std::move(parts)) {}

  std::optional<std::string> tailscaleAddress() override;
  bool hasSavedToken() override;
  tavrin::HostInfo hostInfo() override;
  void checkProblems() override;
  bool preflightScreenCapture() override;
  bool canPostInput() override;
  void revertFit() override;
  void returnSound() override;
  void giveSoundBack() override;
  std::string machineName() override;
  void probeLocalNetwork(std::function<void(std::optional<tavrin::WakeRefusal>)> answer) override;
  // Reports the problems that follow from this machine's Tailscale address
  // (or its lack), as read by the caller. Any thread.
  void reportAddress(const std::optional<std::string>& tailscale);

 private:
  void reportProblems(std::vector<HostProblem> problems);

  const Parts parts_;
  // The last problems told; main queue.
  std::optional<std::vector<HostProblem>> told_;
};

}  // namespace qel
