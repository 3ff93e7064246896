#include "hostkit/shelf/file_notice_sender.h"

#include <algorithm>
#include <cmath>

#include "core/file_notice.h"
#include "core/log.h"
#include "core/weak_call.h"
#include "core/wire_coding.h"
#include "platform/paths.h"

namespace qel {

using tavrin::FileNotice;
using tavrin::Log;
namespace KeychainStatus = platform::KeychainStatus;
namespace wire = tavrin::wire;

namespace {

constexpr const char* service = platform::Paths::bundleIdentifier;

bool isUsable(const FileNoticeSender::Phone& phone) {
  return FileNotice::isToken(phone.token) && FileNotice::isKey(phone.key) &&
         (!phone.topic || FileNotice::isTopic(*phone.topic)) && std::isfinite(phone.seen);
}

// The most recently seen phones, newest first, when there are too many.
void keepNewest(std::vector<FileNoticeSender::Phone>& phones) {
  if (phones.size() <= FileNotice::maxPhones) return;
  // Of phones seen at the same moment the last registered wins: it is last
  // in the list, so the list is turned round before the stable sort.
  std::reverse(phones.begin(), phones.end());
  std::stable_sort(phones.begin(), phones.end(), [](const auto& a, const auto& b) { return a.seen > b.seen; });
  phones.resize(FileNotice::maxPhones);
}

}  // namespace

FileNoticeSender::FileNoticeSender(tavrin::QueuePtr queue, tavrin::ClockPtr clock,
                                   std::shared_ptr<platform::Keychain> keychain,
                                   std::shared_ptr<platform::HttpClient> http, std::string relayBase,
                                   std::string linkID)
    : queue_(std::move(queue)),
      clock_(std::move(clock)),
      keychain_(std::move(keychain)),
      http_(std::move(http)),
      relay_(FileNotice::relay(relayBase)),
      linkID_(std::move(linkID)),
      registrationLine_(queue_, clock_, "push registrations") {
  load();
  forgetOld();
}

FileNoticeSender::~FileNoticeSender() {
  saveWork_.cancel();
  // Nothing else runs on the queue any more: the last change is not lost.
  if (savePending_) save();
}

// Each stored phone is read on its own: one that does not decode or check
// out is left out, and the others stay.
void FileNoticeSender::load() {
  const auto read = keychain_->read(service, account);
  if (read.status == KeychainStatus::notFound) return;
  if (read.status != KeychainStatus::success || !read.item) {
    Log::info("file notice: phones could not be read (" + std::to_string(read.status) + ")");
    return;
  }
  const auto json = wire::parse(std::string(read.item->data.begin(), read.item->data.end()));
  if (!json || !json->is_array()) {
    Log::info("file notice: stored phones unreadable");
    return;
  }
  size_t leftOut = 0;
  for (const auto& entry : *json) {
    auto phone = wire::fromJson<Phone>(entry);
    if (phone && isUsable(*phone)) {
      phones_.push_back(std::move(*phone));
    } else {
      ++leftOut;
    }
  }
  if (leftOut > 0) Log::info("file notice: stored phones left out (" + std::to_string(leftOut) + ")");
  keepNewest(phones_);
}

void FileNoticeSender::forgetOld() {
  const double cutoff = clock_->now() - FileNotice::forgetAfter;
  if (std::erase_if(phones_, [cutoff](const Phone& phone) { return phone.seen <= cutoff; }) > 0) save();
}

void FileNoticeSender::saveSoon() {
  if (savePending_) return;
  const double wait = lastSave_ + saveEvery - clock_->uptime();
  if (wait <= 0) return save();
  savePending_ = true;
  saveWork_ = queue_->postAfter(wait, tavrin::weakly(this, &FileNoticeSender::save));
}

void FileNoticeSender::save() {
  savePending_ = false;
  saveWork_ = {};
  lastSave_ = clock_->uptime();
  std::optional<std::string> text;
  if (auto array = wire::toJson(phones_)) text = wire::dump(*array);
  if (!text) {
    const int removed = keychain_->remove(service, account);
    if (removed != KeychainStatus::success && removed != KeychainStatus::notFound)
      Log::info("file notice: phones not saved (" + std::to_string(removed) + ")");
    return;
  }
  const std::vector<uint8_t> data(text->begin(), text->end());
  int status = keychain_->update(service, account, data, std::nullopt);
  if (status == KeychainStatus::notFound) status = keychain_->add({service, account, std::nullopt, data});
  if (status != KeychainStatus::success) Log::info("file notice: phones not saved (" + std::to_string(status) + ")");
}

void FileNoticeSender::registerPhone(std::string token, std::string key, bool sandbox, bool on,
                                     std::optional<std::string> topic) {
  queue_->post([self = shared_from_this(), token = std::move(token), key = std::move(key), sandbox, on,
                topic = std::move(topic)] {
    auto& phones = self->phones_;
    const double now = self->clock_->now();
    const auto found =
        std::find_if(phones.begin(), phones.end(), [&](const Phone& phone) { return phone.token == token; });
    if (on && found != phones.end() && found->key == key && found->sandbox == sandbox && found->topic == topic) {
      // The same again (a phone registers at every connection, a device may
      // send it without end): nothing to store, unless its time is stale.
      if (!(now - found->seen < refreshSeenAfter)) {
        found->seen = now;
        self->saveSoon();
      }
      return;
    }
    if (!on && found == phones.end()) return;
    if (found != phones.end()) phones.erase(found);
    if (on) {
      phones.push_back({token, key, sandbox, topic, now});
      keepNewest(phones);
    }
    self->registrationLine_.write(std::string("file notice: ") + (on ? "phone registered" : "phone left") + " (" +
                                  std::to_string(phones.size()) + ")");
    self->saveSoon();
  });
}

void FileNoticeSender::arrived(std::vector<tavrin::ShelfItem> items) {
  std::erase_if(items, [](const auto& item) { return item.kind != tavrin::ShelfItem::Kind::file; });
  if (items.empty()) return;
  queue_->post([self = shared_from_this(), files = std::move(items)]() mutable { self->take(std::move(files)); });
}

// Arrivals while no phone is registered are dropped, not kept for later ones.
void FileNoticeSender::take(std::vector<tavrin::ShelfItem> files) {
  if (phones_.empty()) return;
  for (auto& file : files) {
    if (gathered_.names.size() < FileNotice::maxNames) gathered_.names.push_back(file.name.value_or(file.preview));
    ++gathered_.count;
    gathered_.from = std::move(file.from);
    gathered_.id = std::move(file.id);
  }
  gatherWork_.cancel();
  gatherWork_ = queue_->postAfter(FileNotice::gather, tavrin::weakly(this, &FileNoticeSender::sendGathered));
}

void FileNoticeSender::sendGathered() {
  Gathered gathered = std::exchange(gathered_, {});
  gatherWork_ = {};
  if (gathered.count == 0) return;
  if (!relay_) {
    Log::info("file notice: not sent (no relay)");
    return;
  }
  const FileNotice::Contents contents(std::move(gathered.from), std::move(gathered.names), gathered.count,
                                      std::move(gathered.id), linkID_);
  for (const auto& phone : phones_) {
    // A key that cannot seal, or a notice that cannot fit, skips the phone.
    if (const auto sealed = FileNotice::seal(contents, phone.key)) post(phone, *sealed, true);
  }
}

void FileNoticeSender::post(const Phone& phone, const std::string& sealed, bool retry) {
  wire::OrderedJson body = wire::OrderedJson::object();
  body["token"] = phone.token;
  body["sandbox"] = phone.sandbox;
  body["c"] = sealed;
  body["thread"] = linkID_;
  if (phone.topic) body["topic"] = *phone.topic;
  platform::HttpRequest request{*relay_, {{"Content-Type", "application/json"}}, wire::dump(body).value_or("")};
  http_->post(std::move(request), [weak = weak_from_this(), phone, sealed, retry](platform::HttpAnswer answer) {
    const auto self = weak.lock();
    if (!self) return;
    self->queue_->post([weak, phone, sealed, retry, answer = std::move(answer)] {
      if (const auto held = weak.lock()) held->answered(phone, sealed, retry, answer);
    });
  });
}

void FileNoticeSender::answered(const Phone& phone, const std::string& sealed, bool retry,
                                const platform::HttpAnswer& answer) {
  const int status = answer.status;
  if (status == 200) {
    Log::info("file notice: sent");
  } else if (status == 410) {
    Log::info("file notice: phone token gone, forgotten");
    std::erase_if(phones_, [&](const Phone& stored) { return stored.token == phone.token; });
    saveSoon();
  } else if (status == 0 || status == 429 || (status >= 500 && status <= 599)) {
    if (retry) {
      queue_->postAfter(retryAfter, [weak = weak_from_this(), phone, sealed] {
        if (const auto self = weak.lock()) self->post(phone, sealed, false);
      });
      return;
    }
    const std::string detail =
        status != 0 ? std::to_string(status) : (answer.error.empty() ? std::string("no answer") : answer.error);
    Log::info("file notice: not sent (" + detail + ")");
  } else {
    Log::info("file notice: refused (" + std::to_string(status) + ")");
  }
}

}  // namespace qel
