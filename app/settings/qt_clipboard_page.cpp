#include "app/settings/qt_clipboard_page.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/look/qt_controls.h"
#include "app/look/qt_lined_text.h"
#include "app/look/qt_look.h"
#include "app/settings/clipboard_page.h"
#include "app/settings/clipboard_page_texts.h"
#include "app/settings/qt_hot_key_recorder.h"
#include "app/settings/qt_settings_form.h"

namespace qel::app {

namespace {

// The switch every settings page uses for a yes or no.
QAbstractButton* toggle(const SettingBinding<bool>& binding, const char* title, QWidget* parent) {
  auto* control = new SettingsSwitch(parent);
  control->setAccessibleName(QString::fromUtf8(title));
  QObject::connect(control, &QAbstractButton::toggled, parent, [set = binding.set](bool on) { set(on); });
  return control;
}

}  // namespace

QtClipboardPage::QtClipboardPage(std::shared_ptr<ClipboardPage> model, HotKeyRecorder::Services keys, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
  using Texts = ClipboardPageTexts;
  const auto& state = model_->state();
  // Cards and their rows as every other page of the form has them, and
  // lined up with theirs.
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(18);
  const auto section = [this, page] {
    auto* made = new SettingsSection({}, {}, this);
    page->addWidget(made);
    return made;
  };

  auto* first = section();
  keepsNothing_ = toggle(model_->keepsNothing(), Texts::keepsNothingTitle, this);
  first->addRow(qtText(Texts::keepsNothingTitle), qtText(Texts::keepsNothingDescription), keepsNothing_);
  notify_ = toggle(model_->notify(), Texts::notifyTitle, this);
  first->addRow(qtText(Texts::notifyTitle), qtText(Texts::notifyDescription), notify_);

  recorder_ = new QtHotKeyRecorder(model_->recorder(std::move(keys)), this);
  hotKeyDescription_ =
      section()
          ->addRow(qtText(Texts::hotKeyTitle), qtText(Texts::hotKeyDescription(state.hotKeyTaken)), recorder_)
          .description;

  saveFolder_ = new QComboBox(this);
  saveFolder_->setFont(viewFont(13));
  saveFolderDescription_ = section()
                               ->addRow(qtText(Texts::saveFolderTitle),
                                        qtText(Texts::saveFolderDescription(state.asksEachTime)), saveFolder_)
                               .description;
  connect(saveFolder_, &QComboBox::activated, this, [this](int index) { picked(index); });
  page->addStretch(1);

  listening_ = model_->listen([this] { refresh(); });
  // The entries' folder symbols are drawn in the appearance of the moment.
  followAppearance(*saveFolder_, [this] { refresh(); });
}

void QtClipboardPage::refresh() {
  using Texts = ClipboardPageTexts;
  const auto& state = model_->state();
  {
    const QSignalBlocker keeps(keepsNothing_), notifies(notify_);
    keepsNothing_->setChecked(state.shelfKeepsNothing);
    notify_->setChecked(state.notify);
  }
  setWholeText(*hotKeyDescription_, QString::fromStdString(Texts::hotKeyDescription(state.hotKeyTaken)));
  recorder_->recorder().setChoice(state.hotKey);
  setWholeText(*saveFolderDescription_, QString::fromStdString(Texts::saveFolderDescription(state.asksEachTime)));

  const QSignalBlocker quiet(saveFolder_);
  saveFolder_->clear();
  const QColor symbolColour = saveFolder_->palette().color(QPalette::ButtonText);
  for (const auto& entry : saveFolderEntries(state.saveFolder)) {
    if (entry.divider) {
      saveFolder_->insertSeparator(saveFolder_->count());
      continue;
    }
    // Item texts of a combo box are never read as markup.
    saveFolder_->addItem(symbolIcon(entry.symbol, 16, symbolColour), QString::fromStdString(entry.title),
                         static_cast<int>(entry.value));
  }
  saveFolder_->setCurrentIndex(saveFolder_->findData(static_cast<int>(model_->saveFolderChoice())));
}

void QtClipboardPage::picked(int index) {
  const auto value = saveFolder_->itemData(index);
  if (!value.isValid()) return;
  pickSaveFolderChoice(static_cast<SaveFolderChoice>(value.toInt()), model_->saveFolderActions());
  // "ほかのフォルダー…" is a command: the picker goes back to the entry the
  // state reads, whatever the reload published.
  refresh();
}

}  // namespace qel::app
