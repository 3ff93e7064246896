#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shelf_window/shelf_panel_model.h"
#include "app/tray/menu_shelf.h"

namespace qel::app {

// The clipboard window's model as the tray menu sees it: its rows, texts
// and copies. Holds the model weakly: once it is gone the menu shows no
// rows and copies nothing. Main queue.
class ShelfMenuRows final : public MenuShelf {
 public:
  // Where the menu's pictures come from: another host's thumbnail asked
  // once, and a file type's icon. Empty: none.
  struct Pictures {
    std::function<void(const ShelfRow&)> wantThumb;
    std::function<std::optional<tavrin::Bytes>(const tavrin::ShelfItem&)> icon;
  };

  explicit ShelfMenuRows(std::weak_ptr<ShelfPanelModel> model, Pictures pictures = {})
      : model_(std::move(model)), pictures_(std::move(pictures)) {}

  void reload() override {
    if (auto model = model_.lock()) model->reload();
  }
  std::vector<ShelfRow> rows() override {
    auto model = model_.lock();
    return model ? model->rows() : std::vector<ShelfRow>{};
  }
  std::string title(const tavrin::ShelfItem& item) override { return ShelfPanelModel::title(item); }
  std::string age(const tavrin::ShelfItem& item, double now) override { return ShelfPanelModel::age(item, now); }
  bool put(const ShelfRow& row) override {
    auto model = model_.lock();
    return model && model->put(row);
  }
  void wantThumb(const ShelfRow& row) override {
    if (pictures_.wantThumb) pictures_.wantThumb(row);
  }
  std::map<std::string, tavrin::Bytes> thumbs() override {
    auto model = model_.lock();
    return model ? model->thumbs : std::map<std::string, tavrin::Bytes>{};
  }
  std::optional<tavrin::Bytes> icon(const tavrin::ShelfItem& item) override {
    return pictures_.icon ? pictures_.icon(item) : std::nullopt;
  }

 private:
  std::weak_ptr<ShelfPanelModel> model_;
  Pictures pictures_;
};

}  // namespace qel::app
