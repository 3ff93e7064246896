#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/look/appearance.h"
#include "app/shelf_view/shelf_row.h"
#include "app/shelf_window/shelf_panel_model.h"

namespace qel::app {

// What the window's state says about one row: everything a row's look
// depends on beyond the row itself, read from the model by the view.
struct RowState {
  // Row identifiers.
  std::optional<std::string> selected;
  std::optional<std::string> copied;
  std::optional<std::string> hovered;
  bool pasteMode = false;
  // Item identifiers of this host's rows just added.
  std::set<std::string> lit;
  // Row identifier → the revealed text of a secret.
  std::optional<std::string> revealedText;
  bool hasThumb = false;
  bool appOpensLinks = false;
  // The shelf's save choices and the save folder's display name.
  bool asksEachTime = false;
  std::string saveFolderName;
  // Texts of the model for this row: its title, its second line, its age
  // now, and for a connection link the time it has left ("4:59").
  std::string title;
  std::string note;
  std::string age;
  std::string remaining;
};

// A fill behind a row: a colour role at an opacity; none is clear.
struct RowFill {
  ColourRole role = ColourRole::accent;
  double opacity = 0;
  bool operator==(const RowFill&) const = default;
};

// The picture in a row's small box.
struct ThumbChoice {
  enum class Kind { fileIcon, thumbnail, symbol };
  Kind kind = Kind::symbol;
  // For a symbol: its name and colour.
  std::string symbol;
  ColourRole colour = ColourRole::secondary;
  bool operator==(const ThumbChoice&) const = default;
};

// A small button of a row: its label or symbol, help, accessible name.
struct RowButton {
  std::string label;
  std::string symbol;
  std::string help;
  std::string accessibleName;
  bool enabled = true;
  bool operator==(const RowButton&) const = default;
};

// What a row of an item that is not a connection link shows.
struct ItemRowLook {
  std::string id;
  // "コピーしました" in green while the row was just copied.
  std::string title;
  bool titleCopied = false;
  // The second line. A revealed secret shows its text (monospaced, primary)
  // and then `secondLineTail` in the secondary style.
  std::string secondLine;
  bool secondLineRevealed = false;
  std::string secondLineTail;
  ThumbChoice thumb;
  double opacity = 1.0;
  std::optional<RowFill> fill;
  std::optional<RowButton> reveal;
  std::optional<RowButton> save;
  // The "arrow.down.circle.fill" mark of a saved item that has no save button.
  bool savedMark = false;
  bool pinMark = false;
  std::string help;
  std::string accessibleHint;
  // A secret's row keeps its children reachable (the reveal button).
  bool containsChildren = false;
};

// What the row of a shared connection link shows.
struct ConnectionRowLook {
  std::string id;
  std::string title;
  std::string secondLine;
  RowButton button;
  ThumbChoice thumb;
  double opacity = 1.0;
  RowFill fill;
  std::string help;
};

// One entry of a row's menu.
struct RowMenuEntry {
  enum class Action { copy, save, reveal, detail, pin, remove };
  Action action = Action::copy;
  std::string title;
  bool enabled = true;
  // A line before the entry; the entry destroys what it acts on.
  bool dividerBefore = false;
  bool destructive = false;
  bool operator==(const RowMenuEntry&) const = default;
};

// The rows' looks, as plain decisions the view only draws.
struct ShelfRowPresenter {
  // Texts longest in a row's help.
  static constexpr std::size_t helpLength = 200;
  // How much of an unreachable row shows.
  static constexpr double notLiveOpacity = 0.45;

  static ThumbChoice thumb(const ShelfRow& row, const RowState& state);
  static ItemRowLook itemRow(const ShelfRow& row, const RowState& state);
  static ConnectionRowLook connectionRow(const ShelfRow& row, const RowState& state);
  // The fill of an item row by the first condition that holds; none for clear.
  static std::optional<RowFill> itemFill(const ShelfRow& row, const RowState& state);
  static std::vector<RowMenuEntry> menu(const ShelfRow& row, const RowState& state);
  // The save entry's and button's title: "保存…" when asked each time,
  // else the folder's name and "に保存".
  static std::string saveTitle(const RowState& state);

  // What the model and the window say about a row now. The rest of the
  // state (save choices, the time left) comes in `base`.
  static RowState stateOf(const ShelfPanelModel& model, const ShelfRow& row, RowState base, double now);
};

}  // namespace qel::app
