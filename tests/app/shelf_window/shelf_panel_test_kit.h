#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shelf_window/shelf_panel_model.h"
#include "core/manual_queue.h"
#include "platform/fake/defaults.h"
#include "platform/fake/image_codec.h"
#include "platform/fake/pasteboard.h"
#include "platform/fake/workspace.h"
#include "tests/support/door_stand_ins.h"
#include "tests/support/peer_shelves_stand_in.h"

namespace qel::app::testing {

using tavrin::ShelfItem;

// An item as another machine or this one lists it.
inline ShelfItem listed(std::string id, double at, std::string print, ShelfItem::Kind kind = ShelfItem::Kind::text,
                        std::string fromKind = "mac") {
  ShelfItem item;
  item.id = std::move(id);
  item.kind = kind;
  item.preview = item.id;
  item.from = "Desk";
  item.fromKind = std::move(fromKind);
  item.at = at;
  item.print = std::move(print);
  if (kind == ShelfItem::Kind::file) item.name = item.id + ".txt";
  return item;
}

inline ShelfItem linkItem(std::string id, double at, std::string print) {
  auto item = listed(std::move(id), at, std::move(print));
  item.connection = "Studio";
  item.secret = true;
  return item;
}

// This machine's shelf as a test scripts it.
class ScriptedShelf final : public tavrin::test::ShelfAccessBase {
 public:
  std::vector<ShelfItem> rows() override {
    ++reads;
    return items;
  }
  std::optional<tavrin::Bytes> thumbnail(const std::string& id) override {
    const auto found = thumbnails.find(id);
    return found == thumbnails.end() ? std::nullopt : std::optional(found->second);
  }
  std::optional<std::string> text(const std::string& id) override {
    const auto found = texts.find(id);
    return found == texts.end() ? std::nullopt : std::optional(found->second);
  }
  std::vector<ShelfItem> items;
  std::map<std::string, tavrin::Bytes> thumbnails;
  std::map<std::string, std::string> texts;
  int reads = 0;
};

// The shared rows and the window's model on manual queues sharing one
// timeline, over stand-ins; the test body runs as the main queue does.
struct PanelKit {
  // Work the model left due (a link-application query on the file queue
  // holds the model and its queues, which hold the timeline) runs before the
  // kit goes, so that nothing is left holding the timeline that holds it.
  ~PanelKit() { timeline->runDue(); }

  // The shared rows over `access` (the scripted shelf by default).
  std::shared_ptr<ShelfRows> makeRows(std::shared_ptr<api::ShelfAccess> access = nullptr) {
    ShelfRows::Services services;
    services.main = main;
    services.thumbQueue = thumbQueue;
    services.fileQueue = fileQueue;
    services.pictureQueue = pictureQueue;
    services.clock = clock;
    services.shelf = access ? std::move(access) : shelf;
    services.peers = peers;
    services.pasteboard = pasteboard;
    services.beep = [this] { ++beeps; };
    services.codec = codec;
    return ShelfRows::make(std::move(services));
  }
  // The window's services over new shared rows (kept in `rows`), `shell`
  // its requests.
  ShelfPanelModel::Services services(std::shared_ptr<api::ShelfAccess> access = nullptr) {
    rows = makeRows(std::move(access));
    ShelfPanelModel::Services services;
    services.main = main;
    services.fileQueue = fileQueue;
    services.clock = clock;
    services.rows = rows;
    services.pasteboard = pasteboard;
    services.beep = [this] { ++beeps; };
    services.settings = defaults;
    services.workspace = workspace;
    services.shell = shell;
    return services;
  }
  std::shared_ptr<ShelfPanelModel> make(std::shared_ptr<api::ShelfAccess> access = nullptr) {
    return ShelfPanelModel::make(services(std::move(access)));
  }
  ShelfPanelModel::Shell pasting() {
    ShelfPanelModel::Shell made;
    made.paste = [this](const ShelfRow& row) { pasted.push_back(row.id()); };
    return made;
  }
  // Runs what is due on every queue, without moving time.
  void settle() { timeline->runDue(); }
  static std::vector<std::string> ids(const std::vector<ShelfRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.id());
    return out;
  }
  double now() const { return clock->now(); }

  std::shared_ptr<tavrin::ManualTimeline> timeline = tavrin::ManualTimeline::make();
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main", timeline);
  tavrin::OnManualQueue onMain{*main};
  std::shared_ptr<tavrin::ManualQueue> thumbQueue =
      tavrin::ManualQueue::make(ShelfPanelModel::thumbQueueLabel, timeline);
  std::shared_ptr<tavrin::ManualQueue> fileQueue = tavrin::ManualQueue::make(ShelfPanelModel::fileQueueLabel, timeline);
  std::shared_ptr<tavrin::ManualQueue> pictureQueue = tavrin::ManualQueue::make(ShelfRows::pictureQueueLabel, timeline);
  std::shared_ptr<tavrin::ManualClock> clock = std::make_shared<tavrin::ManualClock>(timeline);
  std::shared_ptr<ScriptedShelf> shelf = std::make_shared<ScriptedShelf>();
  std::shared_ptr<tavrin::test::PeerShelvesStandIn> peers = std::make_shared<tavrin::test::PeerShelvesStandIn>();
  std::shared_ptr<platform::fake::Pasteboard> pasteboard = std::make_shared<platform::fake::Pasteboard>();
  std::shared_ptr<platform::fake::Defaults> defaults = std::make_shared<platform::fake::Defaults>();
  std::shared_ptr<platform::fake::Workspace> workspace = std::make_shared<platform::fake::Workspace>();
  std::shared_ptr<platform::fake::ImageCodec> codec = std::make_shared<platform::fake::ImageCodec>();
  // The window's requests, as make() hands them to the model; the rows
  // chosen in paste mode are kept in `pasted`.
  ShelfPanelModel::Shell shell = pasting();
  std::vector<std::string> pasted;
  std::shared_ptr<ShelfRows> rows;
  int beeps = 0;
};

}  // namespace qel::app::testing
