#include "app/tray/tray_menu.h"

#include <algorithm>
#include <stdexcept>

#include "app/look/desktop_words.h"
#include "core/queue_check.h"
#include "core/unicode.h"

namespace qel::app {

namespace {

using EntryKind = MenuEntry::Kind;

MenuEntry item(std::string name, std::string title, std::string action = {}, std::string symbol = {}) {
  MenuEntry entry;
  entry.name = std::move(name);
  entry.title = std::move(title);
  entry.action = std::move(action);
  entry.symbol = std::move(symbol);
  return entry;
}

MenuEntry separator() {
  MenuEntry entry;
  entry.kind = EntryKind::separator;
  return entry;
}

MenuEntry disabled(MenuEntry entry) {
  entry.enabled = false;
  return entry;
}

MenuEntry note(MenuEntry entry) {
  entry.enabled = false;
  entry.note = true;
  return entry;
}

MenuEntry hidden(MenuEntry entry) {
  entry.hidden = true;
  return entry;
}

MenuEntry keyed(MenuEntry entry, std::string key) {
  entry.keyEquivalent = std::move(key);
  return entry;
}

MenuEntry submenu(std::string name, std::string title, std::vector<MenuEntry> items) {
  MenuEntry entry;
  entry.kind = EntryKind::submenu;
  entry.name = std::move(name);
  entry.title = std::move(title);
  entry.items = std::move(items);
  return entry;
}

std::vector<MenuEntry> fixedEntries(bool canUpdate, bool site) {
  MenuEntry status = disabled(item("statusLine", ""));
  status.strong = true;
  MenuEntry header = item("shelfHeader", "クリップボード");
  header.kind = EntryKind::header;
  std::vector<MenuEntry> entries{
      status,
      hidden(item("problemFixItem", "", "fixProblem")),
      hidden(note(item("soundLine", ""))),
      hidden(item("returnItem", joined("音を", DesktopWords::thisComputer, "に戻す"), "returnSound", "speaker.slash")),
      hidden(item("resumeItem", "音を接続先で鳴らす", "giveSoundBack", "speaker.wave.2")),
      hidden(note(item("fitLine", ""))),
      hidden(item("fitRevertItem", "元の大きさに戻す", "revertFit", "arrow.uturn.backward")),
      separator(),
      header,
      note(item("shelfEmptyItem", "まだ何もありません")),
      item("shelfAllItem", "クリップボードを開く…", "openPanel"),
      separator(),
      hidden(item("unhideItem", "隠したウインドウを表示", "unhide")),
      item("connectItem", "新しい機器をつなぐ…", "showQR"),
      keyed(item("settingsItem", "設定…", "openSettings"), ","),
  };
  if (canUpdate) entries.push_back(item("updateItem", "アップデートを確認…", "checkForUpdates"));
  std::vector<MenuEntry> help{item("guideItem", "はじめの案内を開く…", "openGuide")};
  if (site) help.push_back(item("siteItem", "Tavrin のサイトを開く", "openSite"));
  entries.push_back(submenu("helpItem", "ヘルプ", std::move(help)));
  entries.push_back(separator());
  entries.push_back(keyed(item("quitItem", "Tavrin Veru を終了", "terminate"), "q"));
  return entries;
}

// The line breaks a title is split at: LF, VT, FF, CR, NEL, LS and PS. The
// length of the break at `at`, 0 when there is none.
size_t lineBreakAt(std::string_view text, size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (c >= 0x0A && c <= 0x0D) return 1;
  const auto rest = text.substr(at);
  if (rest.starts_with("\xC2\x85")) return 2;
  if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return 3;
  return 0;
}

std::optional<std::string_view> firstLineOf(std::string_view text) {
  size_t start = 0;
  for (size_t at = 0; at <= text.size();) {
    const size_t breakLength = at < text.size() ? lineBreakAt(text, at) : 1;
    if (breakLength == 0) {
      ++at;
      continue;
    }
    if (at > start) return text.substr(start, at - start);
    at += breakLength;
    start = at;
  }
  return std::nullopt;
}

std::string trimSpacesAndTabs(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

tavrin::Rect RowCanvas::frameOf(double pictureWidth, double pictureHeight) {
  const double scale = std::min(width / std::max(pictureWidth, 1.0), height / std::max(pictureHeight, 1.0));
  const double w = scale * pictureWidth;
  const double h = scale * pictureHeight;
  return {(width - w) / 2, (height - h) / 2, w, h};
}

TrayMenu::TrayMenu(Services services)
    : services_(std::move(services)), fixed_(fixedEntries(services_.canUpdate, services_.site)) {}

std::vector<MenuEntry> TrayMenu::entries() const {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  std::vector<MenuEntry> all;
  all.reserve(fixed_.size() + rows_.size());
  for (const auto& entry : fixed_) {
    all.push_back(entry);
    if (entry.name == "shelfHeader") all.insert(all.end(), rows_.begin(), rows_.end());
  }
  return all;
}

MenuEntry& TrayMenu::entry(std::string_view name) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  const auto found = std::find_if(fixed_.begin(), fixed_.end(), [&](const auto& e) { return e.name == name; });
  if (found == fixed_.end()) throw std::out_of_range("no menu entry " + std::string(name));
  return *found;
}

std::string TrayMenu::fitted(std::string_view text, const Measure& measure, double width) {
  const auto line = firstLineOf(text);
  if (!line) return std::string(text);
  // A view that measures nothing (a test's, a menu without a font) cuts nothing.
  if (!measure || measure(*line) <= width) return std::string(*line);
  const auto characters = tavrin::text::graphemes(*line);
  auto prefix = [&](size_t count) {
    std::string joined;
    for (size_t i = 0; i < count; ++i) joined += characters[i];
    return joined;
  };
  size_t low = 0;
  size_t high = characters.size();
  while (low < high) {
    const size_t mid = (low + high + 1) / 2;
    if (measure(prefix(mid) + "…") <= width) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return trimSpacesAndTabs(prefix(low)) + "…";
}

void TrayMenu::updateShelfRows() {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  rows_.clear();
  std::vector<ShelfRow> kept;
  if (const auto& shelf = services_.shelf) {
    for (auto& row : shelf->rows()) {
      if (kept.size() == maxRows) break;
      if (row.live && !row.item.connection) kept.push_back(std::move(row));
    }
  }
  const double now = services_.clock ? services_.clock->now() : 0;
  for (const auto& row : kept) {
    MenuEntry made = item("shelfRow", fitted(services_.shelf->title(row.item), services_.measure), "copyShelfRow");
    made.rowId = row.id();
    made.image = imageOf(row);
    // Menus here have no second line: the origin and age are the tooltip.
    const auto small = services_.measureSmall ? services_.measureSmall : services_.measure;
    made.toolTip =
        fitted(tavrin::unicode::shownName(row.item.from) + " · " + services_.shelf->age(row.item, now), small);
    rows_.push_back(std::move(made));
  }
  entry("shelfEmptyItem").hidden = !rows_.empty();
}

RowImage TrayMenu::imageOf(const ShelfRow& row) {
  const auto& item = row.item;
  switch (item.kind) {
    case tavrin::ShelfItem::Kind::text:
      return RowSymbol{item.secret.value_or(false) ? "key" : "text.alignleft"};
    case tavrin::ShelfItem::Kind::file: {
      auto icon = services_.shelf->icon(item);
      // No icon from the desktop's theme: the look's document.
      if (!icon) return RowSymbol{"doc"};
      return RowFileIcon{std::move(*icon)};
    }
    case tavrin::ShelfItem::Kind::image:
      break;
  }
  // The shared rows read each picture's thumbnail once, off the main queue;
  // until it came (or when it cannot be drawn) the row shows "photo", and
  // the menu is made again when it comes.
  services_.shelf->wantThumb(row);
  auto bytes = services_.shelf->thumb(row);
  const auto size = bytes && services_.pictureSize ? services_.pictureSize(*bytes) : std::nullopt;
  if (!size) return RowSymbol{"photo"};
  return RowPicture{std::move(*bytes), size->first, size->second};
}

void TrayMenu::copyShelfRow(const std::optional<std::string>& rowId) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  if (!rowId || !services_.shelf) return beep();
  const auto rows = services_.shelf->rows();
  const auto found = std::find_if(rows.begin(), rows.end(), [&](const ShelfRow& row) { return row.id() == *rowId; });
  if (found == rows.end() || !services_.shelf->put(*found)) beep();
}

void TrayMenu::beep() const {
  if (services_.beep) services_.beep();
}

std::vector<MenuEntry> TrayMenu::mainMenu() {
  return {
      submenu("appMenu", "Tavrin Veru",
              {item("aboutItem", "Tavrin Veru について", "orderFrontStandardAboutPanel"), separator(),
               keyed(item("settingsItem", "設定…", "openSettings"), ","), separator(),
               keyed(item("hideItem", "Tavrin Veru を隠す", "hide"), "h"), separator(),
               keyed(item("quitItem", "Tavrin Veru を終了", "terminate"), "q")}),
      submenu("editMenu", "編集",
              {keyed(item("undoItem", "取り消す", "undo"), "z"), separator(),
               keyed(item("cutItem", "カット", "cut"), "x"), keyed(item("copyItem", "コピー", "copy"), "c"),
               keyed(item("selectAllItem", "すべてを選択", "selectAll"), "a")}),
      submenu("windowMenu", "ウインドウ",
              {keyed(item("minimizeItem", "しまう", "performMiniaturize"), "m"),
               keyed(item("closeItem", "閉じる", "performClose"), "w"), separator(),
               item("pinItem", "手前に固定", "togglePinFromMenu"),
               item("openPanelItem", "クリップボードを開く", "openPanel")}),
  };
}

}  // namespace qel::app
