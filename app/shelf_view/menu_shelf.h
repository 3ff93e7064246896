#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shelf_view/shelf_row.h"
#include "core/shelf_item.h"
#include "core/text.h"

namespace qel::app {

// What the tray menu needs of the shelf: its rows and how it names, dates,
// copies and pictures them. Main queue.
class MenuShelf {
 public:
  virtual ~MenuShelf() = default;

  // Calls `changed` on the main queue when the rows or their thumbnails
  // change, while the handle is kept; none: the rows never change by
  // themselves.
  using Watch = std::shared_ptr<void>;
  [[nodiscard]] virtual Watch follow(std::function<void()> changed) {
    (void)changed;
    return nullptr;
  }

  // This machine's rows and the other hosts' together, newest first.
  virtual std::vector<ShelfRow> rows() = 0;
  // The item's one-line title and its age at `now` (seconds since 1970).
  virtual std::string title(const tavrin::ShelfItem& item) = 0;
  virtual std::string age(const tavrin::ShelfItem& item, double now) = 0;
  // Puts the row on this machine's clipboard (and the device's); false when
  // it cannot be had.
  virtual bool put(const ShelfRow& row) = 0;
  // Asks once for a picture row's thumbnail, this machine's or another
  // host's; it is read off the main queue and lands in thumb(), followers
  // told.
  virtual void wantThumb(const ShelfRow& row) = 0;
  // The row's thumbnail (an encoded picture) once it came.
  virtual std::optional<tavrin::Bytes> thumb(const ShelfRow& row) = 0;
  // The icon of a file's type (an encoded picture), if there is one.
  virtual std::optional<tavrin::Bytes> icon(const tavrin::ShelfItem& item) = 0;
};

}  // namespace qel::app
