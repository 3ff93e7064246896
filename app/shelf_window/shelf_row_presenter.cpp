#include "app/shelf_window/shelf_row_presenter.h"

#include "app/look/desktop_words.h"
#include "core/localized.h"
#include "core/text.h"
#include "core/unicode.h"

namespace qel::app {

namespace {

using ItemKind = tavrin::ShelfItem::Kind;
using tavrin::localized;

bool isSecret(const tavrin::ShelfItem& item) { return item.secret.value_or(false); }
bool isSaved(const tavrin::ShelfItem& item) { return item.saved.value_or(false); }
bool isThisHost(const ShelfRow& row) { return !row.peer.has_value(); }
std::string notConnectedLine(const tavrin::ShelfItem& item) {
  return tavrin::unicode::shownName(item.from) + localized(" · つながっていません");
}

}  // namespace

ThumbChoice ShelfRowPresenter::thumb(const ShelfRow& row, const RowState& state) {
  const auto& item = row.item;
  switch (item.kind) {
    case ItemKind::file:
      return {ThumbChoice::Kind::fileIcon, "", ColourRole::secondary};
    case ItemKind::image:
      if (state.hasThumb) return {ThumbChoice::Kind::thumbnail, "", ColourRole::secondary};
      return {ThumbChoice::Kind::symbol, "photo", ColourRole::secondary};
    case ItemKind::text:
      break;
  }
  if (item.connection) return {ThumbChoice::Kind::symbol, "link", ColourRole::accent};
  if (isSecret(item)) return {ThumbChoice::Kind::symbol, "key", ColourRole::secondary};
  return {ThumbChoice::Kind::symbol, "text.alignleft", ColourRole::secondary};
}

std::optional<RowFill> ShelfRowPresenter::itemFill(const ShelfRow& row, const RowState& state) {
  const std::string id = row.id();
  if (state.copied == id) return RowFill{ColourRole::green, 0.15};
  if (isThisHost(row) && state.lit.count(row.item.id)) return RowFill{ColourRole::yamabuki, 0.22};
  if (state.pasteMode && state.selected == id) return RowFill{ColourRole::accent, 0.18};
  if (row.live && state.hovered == id) return RowFill{ColourRole::primary, 0.08};
  return std::nullopt;
}

std::string ShelfRowPresenter::saveTitle(const RowState& state) {
  if (state.asksEachTime) return localized("保存…");
  return state.saveFolderName + localized("に保存");
}

ItemRowLook ShelfRowPresenter::itemRow(const ShelfRow& row, const RowState& state) {
  const auto& item = row.item;
  ItemRowLook look;
  look.id = row.id();
  look.titleCopied = state.copied == look.id;
  look.title = look.titleCopied ? localized("コピーしました") : state.title;
  if (state.revealedText && row.live) {
    look.secondLineRevealed = true;
    look.secondLine = *state.revealedText;
    look.secondLineTail = " · " + tavrin::unicode::shownName(item.from) + " · " + state.age;
  } else if (!row.live) {
    look.secondLine = notConnectedLine(item);
  } else {
    look.secondLine = state.note;
  }
  look.thumb = thumb(row, state);
  look.opacity = row.live ? 1.0 : notLiveOpacity;
  look.fill = itemFill(row, state);
  if (isSecret(item)) {
    const bool shown = state.revealedText.has_value();
    look.reveal = RowButton{"", shown ? "eye.slash" : "eye", localized(shown ? "隠す" : "表示"),
                            localized(shown ? "パスワードを隠す" : "パスワードを表示"), row.live};
  }
  if (item.kind == ItemKind::file && isThisHost(row)) {
    const bool saved = isSaved(item);
    look.save = RowButton{localized(saved ? "保存済み" : "保存"), "",
                          saved ? localized("もう一度保存する") : state.saveFolderName + localized("に保存"), "", true};
  } else {
    look.savedMark = isSaved(item);
  }
  look.pinMark = item.pinned && isThisHost(row);
  look.help = item.kind == ItemKind::text && !isSecret(item) ? tavrin::text::graphemePrefix(item.preview, helpLength)
                                                             : state.title;
  look.accessibleHint = row.live ? localized(joined("クリックで", DesktopWords::thisComputer, "にコピー"))
                                 : localized("つながっていません");
  look.containsChildren = isSecret(item);
  return look;
}

ConnectionRowLook ShelfRowPresenter::connectionRow(const ShelfRow& row, const RowState& state) {
  ConnectionRowLook look;
  look.id = row.id();
  look.title = state.title;
  look.secondLine = row.live ? localized("中身は表示しません・あと ") + state.remaining + localized(" で消えます")
                             : notConnectedLine(row.item);
  look.button =
      RowButton{state.appOpensLinks ? localized(joined(DesktopWords::linkApp, " で追加")) : localized("リンクをコピー"),
                "", "", "", row.live};
  look.thumb = thumb(row, state);
  look.opacity = row.live ? 1.0 : notLiveOpacity;
  look.fill = RowFill{ColourRole::accent, state.pasteMode && state.selected == look.id ? 0.24 : 0.12};
  look.help = state.title;
  return look;
}

std::vector<RowMenuEntry> ShelfRowPresenter::menu(const ShelfRow& row, const RowState& state) {
  using Action = RowMenuEntry::Action;
  const auto& item = row.item;
  if (!isThisHost(row)) return {{Action::copy, localized("コピー"), row.live}};
  std::vector<RowMenuEntry> entries{{Action::copy, localized("コピー")}};
  if (item.kind == ItemKind::file) {
    entries.push_back({Action::save, saveTitle(state)});
    entries.push_back({Action::reveal, localized(DesktopWords::showInFolder)});
  }
  if (!isSecret(item)) entries.push_back({Action::detail, localized("詳しく見る")});
  entries.push_back({Action::pin, localized(item.pinned ? "固定をやめる" : "固定")});
  entries.push_back({Action::remove, localized("消す"), true, true, true});
  return entries;
}

RowState ShelfRowPresenter::stateOf(const ShelfPanelModel& model, const ShelfRow& row, RowState base, double now) {
  const std::string id = row.id();
  base.selected = model.selected();
  base.copied = model.copied();
  base.pasteMode = model.pasteMode();
  base.lit = model.lit();
  const auto revealed = model.revealed().find(id);
  base.revealedText = revealed == model.revealed().end() ? std::nullopt : std::optional(revealed->second);
  base.hasThumb = model.thumbs().count(id) > 0;
  base.appOpensLinks = model.appOpensLinks();
  base.title = ShelfPanelModel::title(row.item);
  base.note = ShelfPanelModel::note(row.item, now);
  base.age = ShelfPanelModel::age(row.item, now);
  return base;
}

}  // namespace qel::app
