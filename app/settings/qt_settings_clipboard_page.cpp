#include "app/settings/qt_settings_pages.h"

namespace qel::app {

// The clipboard page's controls (the hot-key recorder and the save folder)
// are not built yet: the page says so.
void buildClipboardPage(SettingsForm& form, const SettingsPageContext&) {
  form.section().addNote(QStringLiteral("この設定はまだ用意できていません。"));
}

}  // namespace qel::app
