// The desktop's palettes the contrast tests draw in (desktopPalette) are the
// ones Qt's desktop theme hands over for the desktop's own light and dark
// schemes, role by role: at the start and after the desktop turned while
// the application runs. A process of its own: the theme and the session bus
// Qt connects to are taken at the first application of a process.
#include <gtest/gtest.h>

#include <QApplication>
#include <sstream>
#include <string>

#include "app/look/qt_look.h"
#include "tests/support/desktop_scheme.h"
#include "tests/support/qt_loop.h"

namespace qel::app {
namespace qt_desktop_palette_x11_test {

// The roles in which two palettes differ, with both colours; empty when
// they are the same.
std::string differences(const QPalette& given, const QPalette& expected) {
  std::ostringstream out;
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
      if (role == QPalette::NoRole) continue;
      const QColor a = given.color(group, QPalette::ColorRole(role));
      const QColor b = expected.color(group, QPalette::ColorRole(role));
      if (a.rgba() != b.rgba())
        out << "group " << group << " role " << role << ": " << a.name(QColor::HexArgb).toStdString() << " not "
            << b.name(QColor::HexArgb).toStdString() << "; ";
    }
  return out.str();
}

TEST(DesktopPaletteX11, TheDesktopsPalettesAreTheOnesTheContrastTestsDrawIn) {
  if (QCoreApplication::instance()) GTEST_SKIP() << "Qt already runs on another platform in this process";
  std::string error;
  auto desktop = tavrin::test::DesktopSchemeApplication::start(640, 480, &error);
  ASSERT_TRUE(desktop) << error;
  EXPECT_EQ(differences(QApplication::palette(), desktopPalette(Appearance::light)), "") << "at the start";
  for (const bool dark : {true, false}) {
    ASSERT_TRUE(desktop->turn(dark));
    const QPalette expected = desktopPalette(dark ? Appearance::dark : Appearance::light);
    EXPECT_TRUE(tavrin::test::spinUntil([&] { return differences(QApplication::palette(), expected).empty(); }, 20))
        << (dark ? "turned dark: " : "turned light: ") << differences(QApplication::palette(), expected);
  }
}

}  // namespace qt_desktop_palette_x11_test
}  // namespace qel::app
