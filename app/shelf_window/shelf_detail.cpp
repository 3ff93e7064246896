#include "app/shelf_window/shelf_detail.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "app/look/desktop_words.h"
#include "app/shelf_view/shelf_row_texts.h"
#include "core/localized.h"
#include "core/queue_check.h"
#include "core/unicode.h"
#include "platform/workspace.h"

namespace qel::app {

using tavrin::localized;
using tavrin::ShelfItem;

std::shared_ptr<ShelfDetail> ShelfDetail::make(Services services) {
  return std::shared_ptr<ShelfDetail>(new ShelfDetail(std::move(services)));
}

std::string ShelfDetail::sizeText(const ShelfItem& item) {
  const std::string size = ShelfRowTexts::size(item.bytes);
  if (item.kind != ShelfItem::Kind::image || !item.width) return size;
  auto text = localized("%lld×%lld・%@", {*item.width, item.height.value_or(0)});
  if (const auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, size);
  return text;
}

std::string ShelfDetail::timeText(const std::tm& local) {
  char text[80];
  std::snprintf(text, sizeof text, "%d年%d月%d日 %d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min);
  return text;
}

std::string ShelfDetail::timeText(double at) {
  if (!std::isfinite(at)) return {};
  const auto seconds = static_cast<time_t>(std::floor(std::clamp(at, -1e15, 1e15)));
  std::tm local{};
  if (!::localtime_r(&seconds, &local)) return {};
  return timeText(local);
}

std::vector<ShelfDetail::Fact> ShelfDetail::facts(const ShelfItem& item, const std::string& time) {
  return {{localized("コピーした所"), tavrin::unicode::shownName(item.from)},
          {localized("時刻"), time},
          {localized("大きさ"), sizeText(item)}};
}

std::string ShelfDetail::saveTitle(const SaveChoice& save) {
  if (save.asksEachTime) return localized("保存…");
  return save.folderName + localized("に保存");
}

std::vector<ShelfDetail::Button> ShelfDetail::buttons(const ShelfItem& item, bool copied, const SaveChoice& save) {
  using Action = Button::Action;
  std::vector<Button> buttons;
  buttons.push_back({Action::copy,
                     copied ? localized("コピーしました") : localized(joined(DesktopWords::thisComputer, "にコピー")),
                     true, false});
  if (item.kind == ShelfItem::Kind::file) {
    buttons.push_back({Action::save, saveTitle(save), false, false});
    buttons.push_back({Action::reveal, localized(DesktopWords::showInFolder), false, false});
  }
  buttons.push_back({Action::pin, localized(item.pinned ? "固定をやめる" : "固定"), false, false});
  buttons.push_back({Action::remove, localized("消す"), false, true});
  return buttons;
}

std::optional<ShelfItem> ShelfDetail::item() const {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  for (const auto& item : services_.rows->items())
    if (item.id == services_.id) return item;
  return std::nullopt;
}

std::string ShelfDetail::icon(const ShelfItem& item) const {
  auto panel = services_.panel.lock();
  return panel ? panel->icon(item) : std::string(platform::Workspace::unknownType);
}

ShelfDetail::SaveChoice ShelfDetail::saveChoice() const {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  const auto& shelf = services_.rows->shelf();
  if (!shelf) return {};
  auto panel = services_.panel.lock();
  const auto folder = shelf->saveFolder();
  if (auto named = ShelfRowTexts::standardFolderName(folder, shelf->downloadsFolder()))
    return {shelf->choices().asksEachTime, *named};
  return {shelf->choices().asksEachTime, panel ? panel->folderName(folder) : platform::Workspace::nameOnDisk(folder)};
}

void ShelfDetail::load(std::function<void()> loaded) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  const auto shown = item();
  if (shown && shown->kind == ShelfItem::Kind::file) return;
  services_.worker->post([weak = weak_from_this(), shelf = services_.rows->shelf(), id = services_.id,
                          decode = services_.decode, main = services_.main, loaded = std::move(loaded)] {
    std::optional<std::string> text;
    std::shared_ptr<const ShownPicture> picture;
    if (shelf) {
      text = shelf->text(id);
      if (auto bytes = shelf->picture(id); bytes && decode) picture = decode(bytes->data);
    }
    main->post([weak, text = std::move(text), picture = std::move(picture), loaded] {
      auto detail = weak.lock();
      if (!detail) return;
      detail->text_ = text;
      detail->picture_ = picture;
      if (loaded) loaded();
    });
  });
}

void ShelfDetail::press(Button::Action action) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  using Action = Button::Action;
  const auto shown = item();
  if (!shown) return;
  auto& rows = *services_.rows;
  const auto& shelf = rows.shelf();
  auto panel = services_.panel.lock();
  switch (action) {
    case Action::copy:
      copied_ = rows.put(*shown, true);
      break;
    case Action::save:
      if (!panel) break;
      if (saveChoice().asksEachTime) {
        panel->askWhereToSave(*shown);
      } else {
        panel->saveToDownloads(*shown);
      }
      break;
    case Action::reveal:
      if (panel)
        panel->revealInFinder(*shown, [weak = weak_from_this()](bool revealed) {
          auto detail = weak.lock();
          if (!detail) return;
          const std::string note = revealed ? "" : tavrin::localized(notShownText);
          if (note == detail->note_) return;
          detail->note_ = note;
          if (detail->noteChanged_) detail->noteChanged_();
        });
      break;
    case Action::pin:
      if (!shelf || !shelf->pin(shown->id, !shown->pinned)) {
        if (services_.beep) services_.beep();
        return;
      }
      rows.reload();
      break;
    case Action::remove:
      if (shelf && shelf->remove(shown->id)) rows.reload();
      break;
  }
}

}  // namespace qel::app
