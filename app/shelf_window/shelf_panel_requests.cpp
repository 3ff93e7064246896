#include "app/shelf_window/shelf_panel_requests.h"

#include "app/look/desktop_words.h"
#include "app/settings/save_folder_choice.h"
#include "core/localized.h"
#include "core/weak_call.h"
#include "hostkit/api/settings_catalogue.h"

namespace qel::app {

using tavrin::localized;

std::shared_ptr<ShelfPanelRequests> ShelfPanelRequests::make(Services services) {
  return std::shared_ptr<ShelfPanelRequests>(new ShelfPanelRequests(std::move(services)));
}

void ShelfPanelRequests::answer(ShelfPanelModel::Shell& shell) {
  shell.askWhereToSave = tavrin::weakly(this, &ShelfPanelRequests::askWhereToSave);
  shell.clearUnpinned = [main = services_.main, clear = tavrin::weakly(this, &ShelfPanelRequests::clearShelf)] {
    main->post(clear);
  };
  shell.showDetail = tavrin::weakly(this, &ShelfPanelRequests::showDetail);
  shell.windowNumber = services_.panelWindow;
}

void ShelfPanelRequests::askWhereToSave(const tavrin::ShelfItem& item, SaveAt saveAt) {
  if (!services_.fileDialog || !services_.shelf) return;
  platform::FileDialog::SaveRequest request;
  request.proposedName = item.name.value_or(item.preview);
  const auto last = settings::shelfLastAskedFolder.read(services_.defaults.get());
  request.start = last ? std::filesystem::path(*last) : services_.shelf->downloadsFolder();
  request.checkBox = localized(keepFolderText);
  request.parentWindow = services_.panelWindow ? services_.panelWindow() : 0;
  services_.fileDialog->askWhereToSave(request, [weak = weak_from_this(), saveAt = std::move(saveAt)](
                                                    std::optional<platform::FileDialog::Saved> answer) {
    auto requests = weak.lock();
    if (!requests || !answer || answer->file.empty()) return;
    requests->saved(saveAt, *answer);
  });
}

void ShelfPanelRequests::saved(const SaveAt& saveAt, const platform::FileDialog::Saved& answer) {
  const auto folder = answer.file.parent_path();
  settings::shelfLastAskedFolder.write(services_.defaults.get(), folder.string());
  if (saveAt) saveAt(answer.file);
  if (!answer.checked) return;
  auto* defaults = services_.defaults.get();
  writeSaveFolder(defaults, folder, services_.shelf->downloadsFolder());
  settings::shelfAsksEachTime.write(defaults, false);
}

AlertContent ShelfPanelRequests::clearQuestion(int64_t unpinned, int64_t pinned) {
  AlertContent content;
  content.message = localized("固定していない %lld 件を消しますか？", {unpinned});
  content.informative = localized(joined(DesktopWords::thisComputer, "のクリップボードから消します。"));
  // Nothing pinned: nothing to say stays.
  if (pinned > 0) content.informative += localized("固定した %lld 件は残ります。", {pinned});
  content.style = AlertContent::Style::warning;
  content.buttons = {{localized("消す"), false, true}, {localized("やめる")}};
  return content;
}

void ShelfPanelRequests::clearShelf() {
  if (!services_.shelf || !services_.alerts) return;
  const auto unpinned = services_.shelf->unpinnedCount(std::nullopt);
  if (unpinned == 0) return;
  const auto pinned = services_.shelf->pinnedCount();
  ModelessAlerts::Options options;
  options.id = clearAlertID;
  options.escape = clearEscape;
  if (services_.panelWindow) options.over = services_.panelWindow();
  services_.alerts->show(clearQuestion(static_cast<int64_t>(unpinned), static_cast<int64_t>(pinned)), options,
                         [shelf = services_.shelf](int response) {
                           if (response == ModelessAlerts::firstButton) shelf->clearUnpinned(std::nullopt);
                         });
}

void ShelfPanelRequests::showDetail(const tavrin::ShelfItem& item) {
  if (services_.detailWindows) services_.detailWindows->show(item);
}

}  // namespace qel::app
