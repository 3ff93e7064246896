#include "app/settings/qt_settings_palette.h"

namespace qel::app {

QPalette settingsPalette(bool dark) {
  QPalette palette;
  const QColor window = dark ? QColor(30, 30, 32) : QColor(246, 246, 246);
  const QColor base = dark ? QColor(44, 44, 46) : QColor(255, 255, 255);
  const QColor text = dark ? QColor(235, 235, 240) : QColor(28, 28, 30);
  const QColor secondary = dark ? QColor(152, 152, 158) : QColor(110, 110, 115);
  const QColor button = dark ? QColor(58, 58, 60) : QColor(255, 255, 255);
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::Window, window);
    palette.setColor(group, QPalette::Base, base);
    palette.setColor(group, QPalette::AlternateBase, dark ? QColor(38, 38, 40) : QColor(236, 236, 238));
    palette.setColor(group, QPalette::WindowText, text);
    palette.setColor(group, QPalette::Text, text);
    palette.setColor(group, QPalette::ButtonText, text);
    palette.setColor(group, QPalette::Button, button);
    palette.setColor(group, QPalette::PlaceholderText, secondary);
    palette.setColor(group, QPalette::Highlight, QColor(0, 122, 255));
    palette.setColor(group, QPalette::HighlightedText, Qt::white);
    palette.setColor(group, QPalette::Mid, dark ? QColor(70, 70, 72) : QColor(214, 214, 218));
  }
  palette.setColor(QPalette::Disabled, QPalette::WindowText, secondary);
  palette.setColor(QPalette::Disabled, QPalette::Text, secondary);
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, secondary);
  palette.setColor(QPalette::Disabled, QPalette::Window, window);
  palette.setColor(QPalette::Disabled, QPalette::Base, base);
  palette.setColor(QPalette::Disabled, QPalette::Button, button);
  return palette;
}

}  // namespace qel::app
