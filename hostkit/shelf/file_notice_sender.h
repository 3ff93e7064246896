#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/queue.h"
#include "core/shelf_item.h"
#include "hostkit/api/host_queues.h"
#include "hostkit/session/throttled_line.h"
#include "platform/http_client.h"
#include "platform/keychain.h"

namespace qel {

// Tells registered phones, through the push relay, that files were added to
// the shelf by hand on this host. Arrivals less than 2 s apart make one
// notice, sealed for each phone with that phone's key. The phones, with
// their keys and push tokens, live only in the keychain; neither a key nor
// a token is ever logged. All state lives on the sender's queue.
class FileNoticeSender : public std::enable_shared_from_this<FileNoticeSender> {
 public:
  static constexpr const char* queueLabel = queue_labels::fileNotice;
  // The keychain item of the phones: service the bundle identifier.
  static constexpr const char* account = "fileNoticePhones";
  // A request that failed for a reason that may pass is sent once more
  // after this many seconds.
  static constexpr double retryAfter = 5;
  // The phones are written at most once in this many seconds, however many
  // registrations come; the last state is what is written.
  static constexpr double saveEvery = 1;
  // A registration that changes nothing is stored again only when the one
  // stored is older than this (its time counts towards forgetting it).
  static constexpr double refreshSeenAfter = 86400;

  struct Phone {
    std::string token;
    std::string key;
    bool sandbox = false;
    std::optional<std::string> topic;
    double seen = 0;  // seconds since 1970 of its last registration

    bool operator==(const Phone&) const = default;

    template <class Self, class V>
    static void wireFields(Self& self, V& v) {
      v("token", self.token);
      v("key", self.key);
      v("sandbox", self.sandbox);
      v("topic", self.topic);
      v("seen", self.seen);
    }
  };

  // `relayBase` is the relay's base address; without an "https://" one the
  // sender keeps registrations and sends nothing. `linkID` is this host's link
  // identifier, sent with every notice. Reads the phones and forgets those
  // not heard from for 60 days.
  FileNoticeSender(tavrin::QueuePtr queue, tavrin::ClockPtr clock, std::shared_ptr<platform::Keychain> keychain,
                   std::shared_ptr<platform::HttpClient> http, std::string relayBase, std::string linkID);
  static std::shared_ptr<FileNoticeSender> make(tavrin::QueuePtr queue, tavrin::ClockPtr clock,
                                                std::shared_ptr<platform::Keychain> keychain,
                                                std::shared_ptr<platform::HttpClient> http, std::string relayBase,
                                                std::string linkID) {
    return std::make_shared<FileNoticeSender>(std::move(queue), std::move(clock), std::move(keychain), std::move(http),
                                              std::move(relayBase), std::move(linkID));
  }

  // Writes what is still waiting to be written.
  ~FileNoticeSender();

  // A phone's push registration, already checked by the session: `on`
  // registers it (replacing an earlier one of the same token), otherwise it
  // leaves. Only a change is stored (see saveEvery) and logged, its lines
  // collapsed when they come by the thousand. Returns at once; any thread.
  void registerPhone(std::string token, std::string key, bool sandbox, bool on, std::optional<std::string> topic);
  // Items just added to the shelf by hand; only files are announced.
  // Returns at once; any thread.
  void arrived(std::vector<tavrin::ShelfItem> items);

 private:
  // What is waiting to be announced: enough to build the notice, however
  // many files arrive.
  struct Gathered {
    std::vector<std::string> names;
    int64_t count = 0;
    std::string from;
    std::string id;
  };

  void load();
  void forgetOld();
  void save();
  // Saves now, or once saveEvery has passed since the last save.
  void saveSoon();
  void take(std::vector<tavrin::ShelfItem> files);
  void sendGathered();
  void post(const Phone& phone, const std::string& sealed, bool retry);
  void answered(const Phone& phone, const std::string& sealed, bool retry, const platform::HttpAnswer& answer);

  tavrin::QueuePtr queue_;
  tavrin::ClockPtr clock_;
  std::shared_ptr<platform::Keychain> keychain_;
  std::shared_ptr<platform::HttpClient> http_;
  std::optional<std::string> relay_;
  std::string linkID_;
  // On queue_ (set before any work is posted).
  std::vector<Phone> phones_;
  Gathered gathered_;
  tavrin::TaskHandle gatherWork_;
  tavrin::TaskHandle saveWork_;
  bool savePending_ = false;
  double lastSave_ = -1e300;  // uptime
  ThrottledLine registrationLine_;
};

}  // namespace qel
