#include "hostkit/shelf/shelf_store.h"

#include <cmath>
#include <limits>
#include <utility>

#include "core/log.h"

namespace qel {

using tavrin::Log;

ShelfStore::ShelfStore(Setup setup)
    : setup_(std::move(setup)),
      ledger_(setup_.folder, ShelfExport::dragFolder(setup_.temporary), setup_.limits, setup_.clock),
      intake_(ledger_, {.imageQueue = setup_.imageQueue,
                        .expiryQueue = setup_.expiryQueue,
                        .codec = setup_.codec,
                        .owner = [this] { return std::weak_ptr<void>(weak_from_this()); }}),
      saving_(ledger_, setup_.downloads),
      export_(ledger_, setup_.temporary, setup_.codec) {}

ShelfStore::~ShelfStore() { pruneTimer_.cancel(); }

ShelfParts ShelfStore::parts() { return {ledger(), intake(), saving(), exporting()}; }

void ShelfStore::startPruning(double seconds) {
  // The timer's slack is a hundredth of the interval in whole units, which
  // must fit; a zero or negative interval would never let the queue rest.
  if (!std::isfinite(seconds) || seconds <= 0 ||
      seconds * 100 >= static_cast<double>(std::numeric_limits<int64_t>::max())) {
    Log::info("shelf: pruning interval not usable: " + std::to_string(seconds));
    return;
  }
  std::weak_ptr<ShelfStore> weak = weak_from_this();
  auto timer = setup_.pruneQueue->every(seconds, [weak] {
    if (auto store = weak.lock()) store->ledger_.pruneNow();
  });
  tavrin::TaskHandle old;
  {
    const auto lock = ledger_.lock();
    old = std::exchange(pruneTimer_, timer);
  }
  old.cancel();
}

void ShelfStore::stopPruning() {
  tavrin::TaskHandle old;
  {
    const auto lock = ledger_.lock();
    old = std::exchange(pruneTimer_, {});
  }
  old.cancel();
}

}  // namespace qel
