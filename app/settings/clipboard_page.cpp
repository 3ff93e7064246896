#include "app/settings/clipboard_page.h"

#include "app/look/desktop_words.h"
#include "core/log.h"
#include "core/weak_call.h"

namespace qel::app {

using tavrin::Log;

ClipboardPage::ClipboardPage(Services services) : SettingsPageModel(services.main), services_(std::move(services)) {}

std::shared_ptr<ClipboardPage> ClipboardPage::make(Services services) {
  auto page = std::shared_ptr<ClipboardPage>(new ClipboardPage(std::move(services)));
  page->start(page->services_.defaults, settings::shelfKeepsNothingFromThisMac, settings::shelfSaveFolder,
              settings::shelfAsksEachTime, settings::notifyArrivals, settings::shelfHotKeyCombo);
  return page;
}

ClipboardPage::State ClipboardPage::read() const {
  const auto* defaults = services_.defaults.get();
  State state;
  state.shelfKeepsNothing = settings::shelfKeepsNothingFromThisMac.read(defaults);
  // As the shelf reads them: an empty folder is none.
  if (auto folder = settings::shelfSaveFolder.read(defaults); folder && !folder->empty()) state.saveFolder = *folder;
  state.asksEachTime = settings::shelfAsksEachTime.read(defaults);
  state.notify = settings::notifyArrivals.read(defaults);
  state.hotKey = ShelfHotKeyChoice::saved(defaults);
  state.hotKeyTaken = services_.hotKey && services_.hotKey->taken();
  return state;
}

AlertContent ClipboardPage::keepNothingQuestion(size_t count) {
  AlertContent content;
  content.message =
      "今ある" + std::string(DesktopWords::thisComputer) + "のコピー（" + std::to_string(count) + " 件）も消しますか？";
  content.informative = "固定したものは残ります。";
  content.buttons = {{"消す", false, true}, {"残す"}};
  return content;
}

void ClipboardPage::setKeepsNothing(bool keepsNothing) {
  settings::shelfKeepsNothingFromThisMac.write(services_.defaults.get(), keepsNothing);
  Log::info(std::string("shelf keeps this computer's copies: ") + (keepsNothing ? "false" : "true"));
  auto& shelf = services_.shelf;
  if (!shelf || !keepsNothing || !services_.alerts) return;
  const auto count = shelf->unpinnedCount(std::string(api::ShelfAccess::thisMacKind));
  if (count == 0) return;
  ModelessAlerts::Options options;
  options.id = clearQuestionID;
  options.escape = ModelessAlerts::firstButton + 1;
  if (services_.settingsWindow) options.over = services_.settingsWindow();
  services_.alerts->show(keepNothingQuestion(count), options, [shelf](int response) {
    if (response == ModelessAlerts::firstButton) shelf->clearUnpinned(std::string(api::ShelfAccess::thisMacKind));
  });
}

void ClipboardPage::setNotify(bool on) { settings::notifyArrivals.write(services_.defaults.get(), on); }

void ClipboardPage::setAsksEachTime(bool asks) { settings::shelfAsksEachTime.write(services_.defaults.get(), asks); }

void ClipboardPage::setSaveFolder(const std::optional<std::filesystem::path>& folder) {
  auto* defaults = services_.defaults.get();
  writeSaveFolder(defaults, folder, services_.shelf ? services_.shelf->downloadsFolder() : std::filesystem::path());
  Log::info(std::string("shelf save folder: ") + (settings::shelfSaveFolder.read(defaults) ? "chosen" : "Downloads"));
}

void ClipboardPage::pauseHotKey(bool pause) {
  TAVRIN_ASSERT_ON_QUEUE(main());
  auto& hotKey = services_.hotKey;
  if (!hotKey) return;
  if (pause) {
    hotKey->unregister();
  } else {
    const auto choice = hotKey->current();
    hotKey->registerChoice(choice);
  }
}

void ClipboardPage::recordHotKey(const ShelfHotKeyChoice& choice) {
  TAVRIN_ASSERT_ON_QUEUE(main());
  settings::shelfHotKeyCombo.write(services_.defaults.get(), choice.text());
  Log::info("shelf hot key: " + choice.title());
  reload();
}

std::shared_ptr<HotKeyRecorder> ClipboardPage::recorder(HotKeyRecorder::Services keys) {
  TAVRIN_ASSERT_ON_QUEUE(main());
  return HotKeyRecorder::make(main(), std::move(keys), state().hotKey,
                              tavrin::weakly(this, &ClipboardPage::pauseHotKey),
                              tavrin::weakly(this, &ClipboardPage::recordHotKey));
}

SaveFolderChoice ClipboardPage::saveFolderChoice() const {
  return readSaveFolderChoice(state().asksEachTime, state().saveFolder);
}

SaveFolderActions ClipboardPage::saveFolderActions() {
  return {tavrin::weakly(this, &ClipboardPage::setAsksEachTime), tavrin::weakly(this, &ClipboardPage::setSaveFolder),
          tavrin::weakly(this, &ClipboardPage::chooseSaveFolder), tavrin::weakly(this, &ClipboardPage::reload)};
}

void ClipboardPage::chooseSaveFolder() {
  TAVRIN_ASSERT_ON_QUEUE(main());
  auto reload = tavrin::weakly(this, &ClipboardPage::reload);
  if (!services_.fileDialog) {
    reload();
    return;
  }
  platform::FileDialog::FolderRequest request;
  request.message = "保存先のフォルダーを選んでください";
  request.prompt = "選ぶ";
  if (services_.shelf) request.start = services_.shelf->saveFolder();
  if (services_.settingsWindow) request.parentWindow = services_.settingsWindow();
  services_.fileDialog->chooseFolder(request,
                                     [weak = weak_from_this(), reload](std::optional<std::filesystem::path> folder) {
                                       auto self = weak.lock();
                                       if (self && folder) {
                                         self->setSaveFolder(folder);
                                         self->setAsksEachTime(false);
                                       }
                                       reload();
                                     });
}

}  // namespace qel::app
