// The pairing window on the offscreen platform: its title, a new view at
// every content, nothing for a text no code holds. With TAVRIN_SCREENSHOTS
// naming a folder the window with a sample link is drawn there as
// qr-window.png (tools/screenshots).
#include "app/connect/qt_connect_window.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <cstdlib>
#include <filesystem>

#include "app/connect/qt_connect_view.h"
#include "app/look/qt_look.h"
#include "tests/support/child_output.h"
#include "tests/support/qt_application.h"
#include "tests/support/temp_home.h"

namespace qel::app {
namespace qt_connect_window_test {

const std::string sample = "corvane://100.64.0.1:5290/#t=" + std::string(32, 'A');

std::string scanned(QWidget& widget, const std::filesystem::path& png) {
  if (!renderToPng(widget, QString::fromStdString(png.string()))) return {};
  auto said = tavrin::test::childOutput({"/usr/bin/zbarimg", "--nodbus", "--raw", "-q", png.string()});
  if (!said.empty() && said.back() == '\n') said.pop_back();
  return said;
}

TEST(QtConnectWindowTest, EachContentIsANewViewOfItsCodeAndTheCopyRunsTheGivenAction) {
  tavrin::test::widgetApplication();
  tavrin::test::TempHome home;
  auto made = QtConnectWindow::make();
  auto& window = static_cast<QtConnectWindow&>(*made);
  EXPECT_EQ(window.widget().windowTitle(), QString::fromUtf8("新しい機器をつなぐ"));
  EXPECT_FALSE(window.visible());
  // A text no code holds leaves the window as it was.
  EXPECT_FALSE(window.setContent(std::string(4000, 'a'), [] {}));
  EXPECT_EQ(window.view(), nullptr);

  int copies = 0;
  ASSERT_TRUE(window.setContent(sample, [&copies] { ++copies; }));
  window.view()->copyButton().click();
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(window.view()->copyButton().text(), QString::fromUtf8("コピーしました（2 分で消えます）"));
  QPointer<ConnectView> first = window.view();
  const auto other = "corvane://100.64.0.1:5290/#t=" + std::string(32, 'B');
  ASSERT_TRUE(window.setContent(other, [] {}));
  EXPECT_NE(window.view(), first.data());
  // The new view starts again.
  EXPECT_EQ(window.view()->copyButton().text(), QString::fromUtf8("URL をコピー（2 分で消えます）"));
  window.present();
  EXPECT_TRUE(window.visible());
  EXPECT_NE(window.windowNumber(), 0u);
  EXPECT_EQ(window.widget().width(), 320);
  EXPECT_EQ(scanned(window.widget(), home.root() / "window.png"), other);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());

  ASSERT_TRUE(window.setContent(sample, [] {}));
  if (const char* folder = std::getenv("TAVRIN_SCREENSHOTS")) {
    const auto path = std::filesystem::path(folder) / "qr-window.png";
    EXPECT_EQ(scanned(window.widget(), path), sample) << path;
  }
}

}  // namespace qt_connect_window_test
}  // namespace qel::app
