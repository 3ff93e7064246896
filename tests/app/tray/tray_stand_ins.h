#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/shelf_view/menu_shelf.h"
#include "app/tray/tray_view.h"
#include "hostkit/api/host_status.h"
#include "hostkit/api/shelf_access.h"
#include "tests/support/door_stand_ins.h"

namespace qel::app::testing {

inline tavrin::ShelfItem shelfItem(std::string id, tavrin::ShelfItem::Kind kind = tavrin::ShelfItem::Kind::text,
                                   std::string preview = "text") {
  tavrin::ShelfItem item;
  item.id = std::move(id);
  item.kind = kind;
  item.preview = std::move(preview);
  item.from = "iPad";
  item.at = 1'800'000'000.0 - 120;
  return item;
}

// The shelf as the menu sees it: rows a test sets, titles
// from the previews, and a record of what was asked.
class MenuShelfStandIn final : public MenuShelf {
 public:
  std::vector<ShelfRow> rows() override { return list; }
  std::string title(const tavrin::ShelfItem& item) override { return item.preview; }
  std::string age(const tavrin::ShelfItem& item, double now) override {
    return std::to_string(static_cast<int>((now - item.at) / 60)) + " 分前";
  }
  bool put(const ShelfRow& row) override {
    puts.push_back(row.id());
    return putAnswers;
  }
  void wantThumb(const ShelfRow& row) override { thumbsWanted.push_back(row.id()); }
  std::optional<tavrin::Bytes> thumb(const ShelfRow& row) override {
    const auto found = thumbnails.find(row.id());
    return found == thumbnails.end() ? std::nullopt : std::optional(found->second);
  }
  std::optional<tavrin::Bytes> icon(const tavrin::ShelfItem&) override { return fileIcon; }

  std::vector<ShelfRow> list;
  bool putAnswers = true;
  std::vector<std::string> puts;
  std::vector<std::string> thumbsWanted;
  // The thumbnails that came, by row id.
  std::map<std::string, tavrin::Bytes> thumbnails;
  std::optional<tavrin::Bytes> fileIcon;
};

// This machine's shelf: a count of prunes.
class ShelfAccessStandIn final : public tavrin::test::ShelfAccessBase {
 public:
  std::vector<tavrin::ShelfItem> rows() override { return {}; }
  bool pruneNow() override {
    ++prunes;
    return false;
  }
  int prunes = 0;
};

// The host as the tray asks it: answers a test sets, commands counted.
class HostStatusStandIn final : public tavrin::test::HostStatusBase {
 public:
  std::optional<std::string> tailscaleAddress() override { return address; }
  bool preflightScreenCapture() override { return screen; }
  bool canPostInput() override { return input; }
  void revertFit() override { commands.push_back("revertFit"); }
  void returnSound() override { commands.push_back("returnSound"); }
  void giveSoundBack() override { commands.push_back("giveSoundBack"); }

  std::optional<std::string> address = "100.64.0.7";
  bool screen = true;
  bool input = true;
  std::vector<std::string> commands;
};

// The tray on screen as the controller drives it.
class TrayViewStandIn final : public TrayView {
 public:
  struct Record {
    Handlers handlers;
    std::vector<TrayIconLook> icons;
    std::vector<MenuEntry> menu;
    int menuShows = 0;
    std::vector<std::vector<MenuEntry>> mainMenus;
  };
  explicit TrayViewStandIn(std::shared_ptr<Record> record) : record_(std::move(record)) {}
  void build(Handlers handlers) override { record_->handlers = std::move(handlers); }
  void showIcon(const TrayIconLook& look) override { record_->icons.push_back(look); }
  void showMenu(const std::vector<MenuEntry>& entries) override {
    record_->menu = entries;
    ++record_->menuShows;
  }
  void installMainMenu(const std::vector<MenuEntry>& menus, uint64_t) override { record_->mainMenus.push_back(menus); }

 private:
  std::shared_ptr<Record> record_;
};

}  // namespace qel::app::testing
