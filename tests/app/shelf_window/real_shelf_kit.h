#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hostkit/kit_doors.h"
#include "hostkit/shelf/clipboard_bridge.h"
#include "hostkit/shelf/shelf_store.h"
#include "platform/linux/vips_image_codec.h"
#include "tests/app/shelf_window/shelf_panel_test_kit.h"
#include "tests/support/temp_home.h"

namespace qel::app::testing {

// The shared rows and the model over the kit's shelf door on a real store in a temporary home,
// its clipboard bridge on the in-memory clipboard; `sent` is what the bridge
// hands the connected device ("text ...", "picture <bytes>").
struct RealShelfKit : PanelKit {
  RealShelfKit() {
    store = std::make_shared<ShelfStore>(
        ShelfStore::Setup{paths.shelfFolder(), paths.downloads, paths.temporary, {}, clock, idle, idle, idle, codec});
    bridge = ClipboardBridge::make({main, idle, pasteboard, codec});
    bridge->onCopy = [this](const std::string& text) { sent.push_back("text " + text); };
    bridge->onImage = [this](const tavrin::Bytes& bytes, tavrin::ClipImageFormat) {
      sent.push_back("picture " + std::to_string(bytes.size()));
    };
    bridge->wantsImages = [] { return true; };
    bridge->onShelfCopy = [this](ShelfCopy copy) { store->intake()->takeFromThisMac(std::move(copy), "Desk"); };
    door = std::make_shared<KitShelfAccess>(store->parts(), bridge);
    model = make(door);
  }

  tavrin::test::TempHome home;
  platform::Paths paths = home.paths();
  // The store's and the bridge's own timers never run here.
  std::shared_ptr<tavrin::ManualQueue> idle = tavrin::ManualQueue::make("idle");
  std::shared_ptr<platform::ImageCodec> codec = platform::linux::VipsImageCodec::make();
  std::shared_ptr<ShelfStore> store;
  std::shared_ptr<ClipboardBridge> bridge;
  std::shared_ptr<KitShelfAccess> door;
  std::shared_ptr<ShelfPanelModel> model;
  std::vector<std::string> sent;
};

}  // namespace qel::app::testing
