#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shelf_window/shelf_detail.h"
#include "tests/app/shelf_window/shelf_panel_test_kit.h"

namespace qel::app::testing {

// This machine's shelf for the item windows: its items, their contents, a
// pin that may be refused, and where each content read ran.
class DetailShelf final : public tavrin::test::ShelfAccessBase {
 public:
  std::vector<ShelfItem> rows() override { return items; }
  std::optional<std::string> text(const std::string& id) override {
    noteRead(id);
    if (const auto found = texts.find(id); found != texts.end()) return found->second;
    return std::nullopt;
  }
  std::optional<tavrin::ClipPicture> picture(const std::string& id) override {
    noteRead(id);
    if (const auto found = pictures.find(id); found != pictures.end())
      return tavrin::ClipPicture{found->second, tavrin::ClipImageFormat::png};
    return std::nullopt;
  }
  bool copyText(const std::string&, bool toPhone, bool, bool) override {
    if (copies) sentToPhone.push_back(toPhone);
    return copies;
  }
  bool pin(const std::string& id, bool pinned) override {
    if (!pins) return false;
    for (auto& item : items)
      if (item.id == id) item.pinned = pinned;
    return true;
  }
  bool remove(const std::string& id) override {
    return std::erase_if(items, [&](const auto& i) { return i.id == id; });
  }
  std::filesystem::path saveFolder() override { return folder; }
  std::optional<std::filesystem::path> savedCopy(const std::string&) override { return folder / "見積書.pdf"; }
  std::filesystem::path downloadsFolder() override { return downloads; }
  Choices choices() override { return {true, folder, asksEachTime}; }

  std::vector<ShelfItem> items;
  std::map<std::string, std::string> texts;
  std::map<std::string, tavrin::Bytes> pictures;
  bool copies = true;
  bool pins = true;
  bool asksEachTime = false;
  std::filesystem::path folder = "/home/ann/Downloads";
  std::filesystem::path downloads = "/home/ann/Downloads/";
  std::vector<bool> sentToPhone;
  // The ids read, and whether a read ran on the main queue.
  std::vector<std::string> reads;
  bool readOnMain = false;
  tavrin::QueuePtr main;

 private:
  void noteRead(const std::string& id) {
    reads.push_back(id);
    if (main && main->isCurrent()) readOnMain = true;
  }
};

inline ShelfItem detailItem(std::string id, ShelfItem::Kind kind, std::string preview = "preview") {
  ShelfItem item;
  item.id = std::move(id);
  item.kind = kind;
  item.preview = std::move(preview);
  item.bytes = 2480000;
  item.from = "Ann's Pixel";
  item.fromKind = "phone";
  item.at = 1700000000;
  item.print = item.id;
  if (kind == ShelfItem::Kind::file) item.name = "見積書.pdf";
  return item;
}

// The clipboard window's model over that shelf, and the services of an item
// window on the kit's manual queues (the worker is the model's file queue's
// timeline too).
struct DetailRig {
  PanelKit kit;
  std::shared_ptr<DetailShelf> shelf = std::make_shared<DetailShelf>();
  std::shared_ptr<tavrin::ManualQueue> worker = tavrin::ManualQueue::make("worker", kit.timeline);
  std::shared_ptr<ShelfPanelModel> model;
  // The clipboard window's question of where to save; empty: none.
  std::function<void(const ShelfItem&)> askWhereToSave;

  // `remotes`: the other hosts' shelves the window lists too.
  explicit DetailRig(std::vector<ShelfItem> items, std::vector<api::PeerShelf> remotes = {}) {
    shelf->items = std::move(items);
    kit.peers->remotes = std::move(remotes);
    shelf->main = kit.main;
    kit.shell.askWhereToSave = [this](const ShelfItem& item, auto) {
      if (askWhereToSave) askWhereToSave(item);
    };
    model = kit.make(shelf);
  }
  ShelfDetail::Services services(const std::string& id) {
    return {kit.rows, model, id, kit.main, worker, {}, [this] { ++kit.beeps; }};
  }
};

}  // namespace qel::app::testing
