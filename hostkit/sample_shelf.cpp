#include "hostkit/api/sample_shelf.h"

#include "hostkit/kit_doors.h"
#include "hostkit/shelf/clipboard_bridge.h"
#include "hostkit/shelf/shelf_store.h"

namespace qel::api {

namespace {

// The door, with the shelf and the bridge it opens onto kept alive.
struct Held {
  std::shared_ptr<ShelfStore> store;
  std::shared_ptr<ClipboardBridge> bridge;
  KitShelfAccess door;
};

}  // namespace

std::shared_ptr<ShelfAccess> SampleShelf::make(SampleShelf setup) {
  auto store = std::make_shared<ShelfStore>(ShelfStore::Setup{setup.folder,
                                                              setup.downloads,
                                                              {},
                                                              ShelfStore::Limits(),
                                                              setup.clock,
                                                              setup.worker,
                                                              setup.worker,
                                                              setup.worker,
                                                              setup.codec});
  auto bridge = ClipboardBridge::make({setup.main, setup.worker, setup.pasteboard, setup.codec});
  auto held = std::make_shared<Held>(Held{store, bridge, KitShelfAccess(store->parts(), bridge)});
  return std::shared_ptr<ShelfAccess>(held, &held->door);
}

}  // namespace qel::api
