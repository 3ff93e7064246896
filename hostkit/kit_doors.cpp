#include "hostkit/kit_doors.h"

#include "core/connection_target.h"
#include "hostkit/display/fit_control.h"
#include "hostkit/host_description.h"
#include "hostkit/host_observers.h"
#include "hostkit/links/peer_links.h"
#include "hostkit/links/wake_sender.h"
#include "hostkit/session/connection_link.h"
#include "hostkit/session/mac_name.h"
#include "hostkit/session/net.h"
#include "hostkit/session/remote_server.h"
#include "hostkit/session/session_relays.h"
#include "hostkit/session/token_store.h"
#include "hostkit/shelf/clipboard_bridge.h"
#include "hostkit/shelf/clipboard_exchange.h"
#include "hostkit/shelf/shelf_export.h"
#include "hostkit/shelf/shelf_intake.h"
#include "hostkit/shelf/shelf_ledger.h"
#include "hostkit/shelf/shelf_saving.h"
#include "platform/capture_backend.h"
#include "platform/environment.h"
#include "platform/event_poster.h"

namespace qel {

std::vector<tavrin::ShelfItem> KitShelfAccess::rows() { return ledger_->items(); }

std::optional<tavrin::Bytes> KitShelfAccess::thumbnail(const std::string& id) { return export_->thumbnail(id); }

std::optional<std::string> KitShelfAccess::text(const std::string& id) { return ledger_->text(id); }

std::optional<tavrin::ClipPicture> KitShelfAccess::picture(const std::string& id) { return ledger_->image(id); }

std::optional<std::filesystem::path> KitShelfAccess::file(const std::string& id) { return ledger_->file(id); }

std::optional<tavrin::ShelfItem> KitShelfAccess::putText(const std::string& text, const std::string& from,
                                                         const std::string& fromKind) {
  return intake_->putText(text, from, fromKind);
}

std::optional<tavrin::ShelfItem> KitShelfAccess::putPicture(std::span<const uint8_t> bytes, const std::string& from,
                                                            const std::string& fromKind) {
  return intake_->putImage(bytes, from, fromKind);
}

std::optional<tavrin::ShelfItem> KitShelfAccess::putFile(const std::filesystem::path& source, const std::string& name,
                                                         const std::string& from, const std::string& fromKind,
                                                         bool move) {
  return intake_->putFile(source, name, from, fromKind, move);
}

std::optional<tavrin::ShelfItem> KitShelfAccess::putByHand(const std::string& text, const std::string& from,
                                                           bool secret) {
  return intake_->putByHand(text, from, secret);
}

bool KitShelfAccess::pin(const std::string& id, bool pinned) { return ledger_->pin(id, pinned); }

bool KitShelfAccess::remove(const std::string& id) { return ledger_->remove(id); }

std::optional<std::filesystem::path> KitShelfAccess::save(const std::string& id, const std::filesystem::path& target,
                                                          bool replacing) {
  return saving_->save(id, target, replacing);
}

std::optional<std::filesystem::path> KitShelfAccess::saveToFolder(const std::string& id) {
  const auto item = ledger_->item(id);
  if (!item) return std::nullopt;
  return item->kind == tavrin::ShelfItem::Kind::image ? saving_->saveImage(id) : saving_->saveToDownloads(id);
}

std::optional<std::filesystem::path> KitShelfAccess::dragOutCopy(const std::string& id) {
  return export_->namedFile(id);
}

bool KitShelfAccess::pruneNow() { return ledger_->pruneNow(); }

bool KitShelfAccess::copyText(const std::string& text, bool toPhone, bool keep, bool concealed) {
  auto clipboard = clipboard_.lock();
  if (!clipboard) return false;
  clipboard->setFromShelf(text, toPhone, keep, concealed);
  return true;
}

bool KitShelfAccess::copyPicture(const tavrin::ClipPicture& picture, bool toPhone, bool keep) {
  auto clipboard = clipboard_.lock();
  if (!clipboard) return false;
  clipboard->setFromShelf(picture.data, picture.format, toPhone, keep);
  return true;
}

bool KitShelfAccess::copyFile(const std::filesystem::path& file) {
  auto clipboard = clipboard_.lock();
  if (!clipboard) return false;
  clipboard->setFromShelf(file);
  return true;
}

std::optional<std::filesystem::path> KitShelfAccess::savedCopy(const std::string& id) { return saving_->savedFile(id); }

std::filesystem::path KitShelfAccess::saveFolder() { return saving_->saveFolder(); }

std::string KitShelfAccess::machineName() const { return names_ ? MacName::current(*names_) : MacName::fallback; }

std::optional<tavrin::ShelfItem> KitShelfAccess::addText(const std::string& text, bool secret) {
  return intake_->putByHand(text, machineName(), secret);
}

std::optional<tavrin::ShelfItem> KitShelfAccess::addPicture(std::span<const uint8_t> bytes) {
  return intake_->putImage(bytes, machineName(), ShelfIntake::thisMacKind);
}

std::optional<tavrin::ShelfItem> KitShelfAccess::addFile(const std::filesystem::path& source, const std::string& name) {
  return intake_->putFile(source, name, machineName(), ShelfIntake::thisMacKind, false);
}

std::optional<std::filesystem::path> KitShelfAccess::saveFileToFolder(const std::string& id) {
  return saving_->saveToDownloads(id);
}

api::ShelfAccess::Choices KitShelfAccess::choices() {
  return {intake_->keepsThisMacsCopies(), saving_->chosenFolder(), saving_->asksEachTime()};
}

void KitShelfAccess::setKeepsThisMacsCopies(bool keeps) { intake_->setKeepsThisMacsCopies(keeps); }

void KitShelfAccess::setChosenFolder(std::optional<std::filesystem::path> folder) {
  saving_->setChosenFolder(std::move(folder));
}

void KitShelfAccess::setAsksEachTime(bool asks) { saving_->setAsksEachTime(asks); }

std::filesystem::path KitShelfAccess::downloadsFolder() { return saving_->downloads(); }

static_assert(std::string_view(api::ShelfAccess::thisMacKind) == ShelfIntake::thisMacKind);

size_t KitShelfAccess::unpinnedCount(const std::optional<std::string>& fromKind) {
  return ledger_->count(false, fromKind);
}

size_t KitShelfAccess::pinnedCount() { return ledger_->count(true); }

size_t KitShelfAccess::clearUnpinned(const std::optional<std::string>& fromKind) {
  return ledger_->clearUnpinned(fromKind);
}

std::optional<tavrin::ShelfItem> KitShelfAccess::putConnection(const std::string& link, const std::string& connection,
                                                               const std::string& from, const std::string& fromKind,
                                                               double lifetime) {
  return intake_->putConnection(link, connection, from, fromKind, lifetime);
}

std::string KitPeerShelves::identity() { return links_->linkID(); }

std::vector<api::PeerShelf> KitPeerShelves::rows() { return links_->remotes(); }

std::set<std::string> KitPeerShelves::live() {
  std::set<std::string> live;
  for (const auto& remote : links_->remotes())
    if (remote.live) live.insert(remote.id);
  return live;
}

std::vector<std::string> KitPeerShelves::paired() {
  // Only the ids: the passes stay in the store.
  std::vector<std::string> ids;
  for (const auto& peer : links_->store()->peers()) ids.push_back(peer.id);
  return ids;
}

void KitPeerShelves::fetch(const std::string& itemID, const std::string& peerID,
                           std::function<void(std::optional<tavrin::client::ShelfContent>)> done) {
  links_->fetch(itemID, peerID, std::move(done));
}

void KitPeerShelves::fetchThumbnail(const std::string& itemID, const std::string& peerID,
                                    std::function<void(std::optional<tavrin::Bytes>)> done) {
  links_->thumb(itemID, peerID, std::move(done));
}

void KitPeerShelves::fetchFile(const tavrin::ShelfItem& item, const std::string& peerID,
                               const std::filesystem::path& folder,
                               std::function<void(std::optional<std::filesystem::path>)> done) {
  links_->fetchFile(item, peerID, folder, std::move(done));
}

void KitPeerShelves::remove(const std::string& peerID) { links_->remove(peerID); }

void KitDeviceClipboard::sendText(std::string text) {
  if (auto exchange = exchange_.lock()) exchange->sendClipboard(std::move(text));
}

void KitDeviceClipboard::sendPicture(tavrin::Bytes bytes, tavrin::ClipImageFormat format) {
  if (auto exchange = exchange_.lock()) exchange->sendClipboardImage(std::move(bytes), format);
}

bool KitDeviceClipboard::acceptsPictures() {
  auto exchange = exchange_.lock();
  return exchange && exchange->acceptsImages();
}

std::optional<std::string> KitPairing::connectionLink(const std::string& host) {
  const auto plain = shareString(host);
  if (!plain) return std::nullopt;
  return ConnectionLink::named(*plain, MacName::current(*names_)).value_or(*plain);
}

std::optional<std::string> KitPairing::shareString(const std::string& host) {
  // The server's port, never the setting: with port 0 only the listener
  // knows which port devices dial.
  const auto server = server_.lock();
  const auto port = server ? server->port() : std::nullopt;
  if (!port) return std::nullopt;
  const auto token = tokens_->token();
  if (!token) return std::nullopt;
  return tavrin::ConnectionTarget{host, *port, *token}.shareString();
}

bool KitPairing::localAllowed() { return local_.allowed && local_.allowed->load(); }

void KitPairing::setLocalAllowed(bool allowed) {
  if (local_.set) local_.set(allowed);
}

bool KitPairing::newToken() { return tokens_->regenerate().has_value(); }

void KitPairing::disconnectAll() {
  if (auto server = server_.lock()) server->disconnectAll();
}

std::optional<std::string> KitStatus::tailscaleAddress() {
  auto interfaces = parts_.interfaces.lock();
  return interfaces ? Net::tailscaleIPv4(*interfaces) : std::nullopt;
}

bool KitStatus::preflightScreenCapture() {
  auto environment = parts_.environment.lock();
  auto backend = environment ? environment->captureBackend() : nullptr;
  return backend && backend->preflightScreenCapture();
}

bool KitStatus::canPostInput() {
  auto poster = parts_.poster.lock();
  return poster && poster->reachesSession();
}

void KitStatus::revertFit() {
  if (auto fit = parts_.fit.lock()) fit->revertFit();
}

void KitStatus::returnSound() {
  if (auto relays = parts_.relays.lock()) relays->returnSoundToMac();
}

void KitStatus::giveSoundBack() {
  if (auto relays = parts_.relays.lock()) relays->giveSoundBack();
}

std::string KitStatus::machineName() { return parts_.names ? MacName::current(*parts_.names) : MacName::fallback; }

void KitStatus::probeLocalNetwork(std::function<void(std::optional<tavrin::WakeRefusal>)> answer) {
  // The datagram may block a moment; the answer comes back where it was asked.
  auto reply = [main = parts_.main, answer = std::move(answer)](std::optional<tavrin::WakeRefusal> refusal) {
    main->post([answer, refusal] {
      if (answer) answer(refusal);
    });
  };
  auto probe = [wake = parts_.wake, reply] {
    auto sender = wake.lock();
    reply(sender ? sender->probe() : std::optional(tavrin::WakeRefusal::noNetwork));
  };
  if (parts_.worker) {
    parts_.worker->post(std::move(probe));
  } else {
    probe();
  }
}

bool KitStatus::hasSavedToken() {
  auto tokens = parts_.tokens.lock();
  return tokens && tokens->hasSavedToken();
}

tavrin::HostInfo KitStatus::hostInfo() {
  auto description = parts_.description.lock();
  return description ? description->describe() : tavrin::HostInfo{};
}

void KitStatus::checkProblems() { reportAddress(tailscaleAddress()); }

void KitStatus::reportAddress(const std::optional<std::string>& tailscale) {
  reportProblems(tailscale ? std::vector<HostProblem>{} : std::vector<HostProblem>{HostProblem::noTailscaleAddress});
}

void KitStatus::reportProblems(std::vector<HostProblem> problems) {
  // Compared and told on the main queue, so that reports from two threads
  // reach the listeners in the order they are compared.
  parts_.main->post([self = shared_from_this(), problems = std::move(problems)] {
    if (self->told_ == problems) return;
    self->told_ = problems;
    self->parts_.observers->problems(problems);
  });
}

}  // namespace qel
