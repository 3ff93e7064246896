#include "app/settings/qt_clipboard_page.h"
#include "app/settings/qt_settings_pages.h"

namespace qel::app {

// The page follows the model itself; the form only holds it.
void buildClipboardPage(SettingsForm& form, const SettingsPageContext& context) {
  auto* page = new QtClipboardPage(context.model->models().clipboard, context.keys);
  page->setObjectName(QStringLiteral("clipboardPage"));
  form.place(page);
}

}  // namespace qel::app
