#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hostkit/api/host_status.h"
#include "hostkit/api/pairing.h"
#include "hostkit/api/shelf_access.h"

namespace tavrin::test {

// Doors that answer "nothing" to every call: a test's stand-in derives from
// one and gives only the calls it is about.
class ShelfAccessBase : public qel::api::ShelfAccess {
 public:
  std::vector<ShelfItem> rows() override { return {}; }
  std::optional<Bytes> thumbnail(const std::string&) override { return std::nullopt; }
  std::optional<std::string> text(const std::string&) override { return std::nullopt; }
  std::optional<ClipPicture> picture(const std::string&) override { return std::nullopt; }
  std::optional<std::filesystem::path> file(const std::string&) override { return std::nullopt; }
  std::optional<ShelfItem> putText(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<ShelfItem> putPicture(std::span<const uint8_t>, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<ShelfItem> putFile(const std::filesystem::path&, const std::string&, const std::string&,
                                   const std::string&, bool) override {
    return std::nullopt;
  }
  std::optional<ShelfItem> putByHand(const std::string&, const std::string&, bool) override { return std::nullopt; }
  bool pin(const std::string&, bool) override { return false; }
  bool remove(const std::string&) override { return false; }
  std::optional<std::filesystem::path> save(const std::string&, const std::filesystem::path&, bool) override {
    return std::nullopt;
  }
  std::optional<std::filesystem::path> saveToFolder(const std::string&) override { return std::nullopt; }
  std::optional<std::filesystem::path> dragOutCopy(const std::string&) override { return std::nullopt; }
  bool pruneNow() override { return false; }
  bool copyText(const std::string&, bool, bool, bool) override { return false; }
  bool copyPicture(const ClipPicture&, bool, bool) override { return false; }
  bool copyFile(const std::filesystem::path&) override { return false; }
  std::optional<std::filesystem::path> savedCopy(const std::string&) override { return std::nullopt; }
  std::filesystem::path saveFolder() override { return {}; }
  std::optional<ShelfItem> addText(const std::string&, bool) override { return std::nullopt; }
  std::optional<ShelfItem> addPicture(std::span<const uint8_t>) override { return std::nullopt; }
  std::optional<ShelfItem> addFile(const std::filesystem::path&, const std::string&) override { return std::nullopt; }
  std::optional<std::filesystem::path> saveFileToFolder(const std::string&) override { return std::nullopt; }
  Choices choices() override { return {}; }
  void setKeepsThisMacsCopies(bool) override {}
  void setChosenFolder(std::optional<std::filesystem::path>) override {}
  void setAsksEachTime(bool) override {}
  std::filesystem::path downloadsFolder() override { return {}; }
  size_t unpinnedCount(const std::optional<std::string>&) override { return 0; }
  size_t pinnedCount() override { return 0; }
  size_t clearUnpinned(const std::optional<std::string>&) override { return 0; }
  std::optional<ShelfItem> putConnection(const std::string&, const std::string&, const std::string&, const std::string&,
                                         double) override {
    return std::nullopt;
  }
};

class HostStatusBase : public qel::api::HostStatus {
 public:
  std::optional<std::string> tailscaleAddress() override { return std::nullopt; }
  bool hasSavedToken() override { return false; }
  HostInfo hostInfo() override { return {}; }
  void checkProblems() override {}
  bool preflightScreenCapture() override { return false; }
  bool canPostInput() override { return false; }
  void revertFit() override {}
  void returnSound() override {}
  void giveSoundBack() override {}
  std::string machineName() override { return "Mac"; }
  void probeLocalNetwork(std::function<void(std::optional<WakeRefusal>)> answer) override {
    if (answer) answer(WakeRefusal::noNetwork);
  }
};

class PairingBase : public qel::api::Pairing {
 public:
  std::optional<std::string> connectionLink(const std::string&) override { return std::nullopt; }
  std::optional<std::string> shareString(const std::string&) override { return std::nullopt; }
  bool newToken() override { return false; }
  void disconnectAll() override {}
  bool localAllowed() override { return false; }
  void setLocalAllowed(bool) override {}
};

}  // namespace tavrin::test
