#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/shelf_view/menu_shelf.h"
#include "core/clock.h"
#include "core/queue.h"
#include "core/rect.h"
#include "core/text.h"

namespace qel::app {

// A picture of a shelf row, drawn into the row's 28 × 20 canvas.
struct RowPicture {
  tavrin::Bytes encoded;
  int width = 0;
  int height = 0;
  bool operator==(const RowPicture&) const = default;
};
// A file type's icon, drawn at 20 × 20.
struct RowFileIcon {
  tavrin::Bytes encoded;
  bool operator==(const RowFileIcon&) const = default;
};
// A symbol of the look ("key", "photo" ...).
struct RowSymbol {
  std::string name;
  bool operator==(const RowSymbol&) const = default;
};
using RowImage = std::variant<std::monostate, RowSymbol, RowPicture, RowFileIcon>;

// A row's picture: a canvas of 28 × 20 whose picture is drawn clipped to
// its rounded frame.
struct RowCanvas {
  static constexpr double width = 28;
  static constexpr double height = 20;
  static constexpr double radius = 3;
  // Where a picture of w × h goes: scaled (up too) to fit, and centred.
  static tavrin::Rect frameOf(double pictureWidth, double pictureHeight);
};

// One entry of a menu as the view shows it. Texts are plain: a view escapes
// whatever its toolkit would read as markup or a shortcut marker.
struct MenuEntry {
  enum class Kind { item, separator, header, submenu };
  Kind kind = Kind::item;
  // Which entry this is ("statusLine", "shelfRow" ...); the view hands it
  // back when the entry is chosen.
  std::string name;
  std::string title;
  // The action it runs; empty: none.
  std::string action;
  // A symbol of the look; empty: none (a shelf row has its image instead).
  std::string symbol;
  std::string keyEquivalent;
  bool enabled = true;
  bool hidden = false;
  // The status line: its heading in the semibold face and the label colour,
  // then its details in the regular face, the first in the label colour, a
  // second in the secondary one. `title` holds all of it joined, for a menu
  // that shows plain titles only.
  bool strong = false;
  std::string heading;
  std::vector<std::string> details;
  // A line the host writes to inform (the sound's or the fit's state): no
  // entry to choose, and no disabled one either; it reads in the secondary
  // text colour.
  bool note = false;
  std::string toolTip;
  // A shelf row's id, handed back when the row is chosen.
  std::optional<std::string> rowId;
  RowImage image;
  std::vector<MenuEntry> items;
  bool operator==(const MenuEntry&) const = default;
};

// The tray's menu: its fixed entries in order, the newest shelf rows between
// the clipboard header and its "nothing yet" line, and copying a row. Its
// lines are filled by the tray controller. Main queue (checked).
class TrayMenu {
 public:
  // Widths of texts in the menu's font, in pixels.
  using Measure = std::function<double(std::string_view text)>;
  struct Services {
    // The queue the menu is used on; the controller's menu takes the
    // controller's.
    tavrin::QueuePtr main;

    // The shared shelf rows; none: no rows show.
    std::shared_ptr<MenuShelf> shelf;
    // The size of an encoded picture; nothing when it cannot be decoded.
    std::function<std::optional<std::pair<int, int>>(const tavrin::Bytes&)> pictureSize;
    // The menu's font, and the small font of a row's second line.
    Measure measure;
    Measure measureSmall;
    std::function<void()> beep;
    tavrin::ClockPtr clock;
    // Whether this build can update itself (an update item is offered).
    bool canUpdate = false;
    // Whether the build names the product's web page (the help menu offers
    // it).
    bool site = false;
  };

  // Most shelf rows the menu shows, and the widest a row's title may be.
  static constexpr size_t maxRows = 3;
  static constexpr double titleWidth = 260;

  explicit TrayMenu(Services services);

  // The menu now, the shelf rows in place.
  std::vector<MenuEntry> entries() const;
  // A fixed entry by name, for the controller to fill.
  MenuEntry& entry(std::string_view name);

  // Makes the shelf rows again from the model's rows.
  void updateShelfRows();
  // The action of a row: puts it on the clipboard, or beeps when its id is
  // not text, its row is gone or the copy is refused.
  void copyShelfRow(const std::optional<std::string>& rowId);
  // The first non-empty line of `text`, cut to `width` pixels with "…".
  static std::string fitted(std::string_view text, const Measure& measure, double width = titleWidth);

  // The application's menu bar for the clipboard window: three submenus.
  static std::vector<MenuEntry> mainMenu();

 private:
  RowImage imageOf(const ShelfRow& row);
  void beep() const;

  Services services_;
  std::vector<MenuEntry> fixed_;
  std::vector<MenuEntry> rows_;
};

}  // namespace qel::app
