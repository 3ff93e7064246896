#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shelf_view/menu_shelf.h"
#include "app/shelf_view/shelf_row_texts.h"
#include "app/shelf_view/shelf_rows.h"

namespace qel::app {

// The shared shelf rows as the tray menu sees them: their rows, texts,
// thumbnails and copies. Reading never reloads them (they follow the kit's
// events themselves), so opening the menu leaves every other view of the
// shelf alone. Holds the rows weakly: once they are gone the menu shows no
// rows and copies nothing. Main queue.
class ShelfMenuRows final : public MenuShelf {
 public:
  // A file type's icon; empty: none.
  using Icon = std::function<std::optional<tavrin::Bytes>(const tavrin::ShelfItem&)>;

  explicit ShelfMenuRows(std::weak_ptr<ShelfRows> rows, Icon icon = {})
      : rows_(std::move(rows)), icon_(std::move(icon)) {}

  Watch follow(std::function<void()> changed) override {
    auto rows = rows_.lock();
    if (!rows) return nullptr;
    // The clock's ticks change no row the menu shows, only ages.
    return rows->listen([changed = std::move(changed)](const ShelfRows::Change& change) {
      using Kind = ShelfRows::Change::Kind;
      if ((change.kind == Kind::rows || change.kind == Kind::thumb) && changed) changed();
    });
  }
  std::vector<ShelfRow> rows() override {
    auto rows = rows_.lock();
    return rows ? rows->rows() : std::vector<ShelfRow>{};
  }
  std::string title(const tavrin::ShelfItem& item) override { return ShelfRowTexts::title(item); }
  std::string age(const tavrin::ShelfItem& item, double now) override { return ShelfRowTexts::age(item, now); }
  bool put(const ShelfRow& row) override {
    auto rows = rows_.lock();
    return rows && rows->put(row);
  }
  void wantThumb(const ShelfRow& row) override {
    if (auto rows = rows_.lock()) rows->wantThumb(row);
  }
  std::optional<tavrin::Bytes> thumb(const ShelfRow& row) override {
    auto rows = rows_.lock();
    if (!rows) return std::nullopt;
    const auto& thumbs = rows->thumbs();
    const auto found = thumbs.find(row.id());
    return found == thumbs.end() ? std::nullopt : std::optional(found->second);
  }
  std::optional<tavrin::Bytes> icon(const tavrin::ShelfItem& item) override {
    return icon_ ? icon_(item) : std::nullopt;
  }

 private:
  std::weak_ptr<ShelfRows> rows_;
  Icon icon_;
};

}  // namespace qel::app
