#pragma once

#include <filesystem>
#include <memory>

#include "core/clock.h"
#include "core/queue.h"
#include "hostkit/api/host_queues.h"
#include "hostkit/shelf/shelf_export.h"
#include "hostkit/shelf/shelf_intake.h"
#include "hostkit/shelf/shelf_ledger.h"
#include "hostkit/shelf/shelf_parts.h"
#include "hostkit/shelf/shelf_saving.h"
#include "platform/image_codec.h"

namespace qel {

// The host's shelf: the texts, pictures and files a user wants back, newest
// first, each item's content a file in one private folder listed by
// "index.json". The store builds its parts over one folder, joins them (the
// ledger's one lock guards the list, the folder and every setting the parts
// keep) and runs the timed prune; callers hold the parts (parts()), never
// the store, and call them directly.
//
// One instance per folder, made with std::make_shared; its parts are used
// from any thread. Observers (ShelfLedger::addObserver) are called after
// the lock is released, on the thread that made the change, in the order
// they were added, and may call back into the shelf. Work posted for later
// (pictures, link expiry, the timed prune) holds the store weakly.
class ShelfStore : public std::enable_shared_from_this<ShelfStore> {
 public:
  using Limits = ShelfLedger::Limits;

  struct Setup {
    std::filesystem::path folder;
    // Where saves go when no other folder is chosen.
    std::filesystem::path downloads;
    // The per-user temporary folder that holds drag-out copies; empty when
    // there is none that is safe to use.
    std::filesystem::path temporary;
    Limits limits;
    tavrin::ClockPtr clock;
    tavrin::QueuePtr imageQueue;   // imageQueueLabel
    tavrin::QueuePtr expiryQueue;  // expiryQueueLabel
    tavrin::QueuePtr pruneQueue;   // pruneQueueLabel
    // Reads pictures and makes their thumbnails; without one every picture
    // is refused.
    std::shared_ptr<platform::ImageCodec> codec;
  };

  static constexpr const char* imageQueueLabel = queue_labels::shelfImage;
  static constexpr const char* expiryQueueLabel = queue_labels::shelfExpiry;
  static constexpr const char* pruneQueueLabel = queue_labels::shelfPrune;
  // The period of the timed prune, in seconds.
  static constexpr double pruneInterval = 600;

  // Prepares the folder (0700, and its parent "Tavrin Veru" too, unless the
  // folder is a link), loads the index, sweeps the folder and prunes,
  // writing the index only when the prune removed something. Never fails:
  // what goes wrong is logged.
  explicit ShelfStore(Setup setup);
  ~ShelfStore();
  ShelfStore(const ShelfStore&) = delete;
  ShelfStore& operator=(const ShelfStore&) = delete;

  // The parts, each holding the store.
  ShelfParts parts();
  std::shared_ptr<ShelfLedger> ledger() { return {shared_from_this(), &ledger_}; }
  std::shared_ptr<ShelfIntake> intake() { return {shared_from_this(), &intake_}; }
  std::shared_ptr<ShelfSaving> saving() { return {shared_from_this(), &saving_}; }
  std::shared_ptr<ShelfExport> exporting() { return {shared_from_this(), &export_}; }

  // Prunes on the prune queue every `seconds` (a positive finite number
  // whose hundredfold fits 64 bits; another is refused with a log line),
  // replacing a running timer. The timer holds the store weakly, and
  // destroying the store stops it.
  void startPruning(double seconds);
  void stopPruning();

 private:
  const Setup setup_;
  // Declared first: the other parts use it, and go before it.
  ShelfLedger ledger_;
  ShelfIntake intake_;
  ShelfSaving saving_;
  ShelfExport export_;
  // Guarded by the ledger's lock.
  tavrin::TaskHandle pruneTimer_;
};

}  // namespace qel
