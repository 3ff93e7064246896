#include "app/guide/qt_first_run_guide_snapshot.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPixmap>
#include <algorithm>

#include "app/guide/first_run_guide_snapshot.h"
#include "app/guide/qt_first_run_guide_view.h"
#include "app/guide/qt_guide_controls.h"
#include "app/look/qt_look.h"
#include "core/clock.h"
#include "platform/qt/qt_main_queue.h"

namespace qel::app {

namespace {

using Snapshot = FirstRunGuideSnapshot;

void settle(double seconds = Snapshot::settle) {
  // Time to lay out and draw, as on screen.
  QDeadlineTimer settle(static_cast<qint64>(seconds * 1000));
  while (!settle.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Draws the view in an appearance, on the guide's ground.
void paint(FirstRunGuideView& view, AppearanceMatch match) {
  QPalette ground = paletteOf(match == AppearanceMatch::dark ? Appearance::dark : Appearance::light);
  ground.setColor(QPalette::Window, guideColour(GuideColor::Role::ground, match));
  view.setPalette(ground);
}

// One picture of the model's page as the guide's window shows it, never on
// screen. Switched: the guide opens in light and the desktop turns dark.
// Desktop: in a dark palette as a desktop's theme gives the application.
void draw(const std::shared_ptr<FirstRunGuideModel>& model, AppearanceMatch match, bool switched, bool desktopDark,
          const std::filesystem::path& file) {
  const QPalette desktop = QApplication::palette();
  const AppearanceMatch first = switched ? AppearanceMatch::light : match;
  if (switched) QApplication::setPalette(paletteOf(Appearance::light));
  if (desktopDark) QApplication::setPalette(desktopDarkPalette());
  FirstRunGuideView view(model, first, std::make_shared<tavrin::SystemClock>(), true);
  view.setWindowTitle("Tavrin Veru");
  if (!desktopDark) paint(view, first);
  view.setAttribute(Qt::WA_DontShowOnScreen, true);
  view.show();
  // Only laid out, when the desktop turns before the picture is taken.
  settle(switched ? Snapshot::settle / 4 : Snapshot::settle);
  if (switched) {
    QApplication::setPalette(paletteOf(Appearance::dark));
    paint(view, match);
    settle();
    QApplication::setPalette(desktop);
  }
  const QPixmap picture = view.grab();
  if (!picture.isNull()) picture.save(QString::fromStdString(file.string()), "PNG");
  view.close();
  if (desktopDark) QApplication::setPalette(desktop);
}

}  // namespace

void renderGuideSnapshots(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  const auto code = ConnectCode::make(Snapshot::sampleLink());
  const auto steps = FirstRunGuidePolicy::steps(false);
  // The models are drawn on this thread, the toolkit's.
  const auto main = tavrin::QtMainQueue::make();
  auto indexOf = [&steps](FirstRunGuidePolicy::Step step) {
    return static_cast<size_t>(std::find(steps.begin(), steps.end(), step) - steps.begin());
  };
  for (const auto appearance : Snapshot::appearances) {
    const auto match = appearance == "light" ? AppearanceMatch::light : AppearanceMatch::dark;
    const bool switched = appearance == "switched-dark";
    const bool desktopDark = appearance == "desktop-dark";
    for (const auto& scenario : Snapshot::scenarios) {
      auto model = std::make_shared<FirstRunGuideModel>(main, steps, indexOf(scenario.step), scenario.state);
      if (scenario.qr) model->publishQR(code);
      model->setStillPose(MarkPose::rest());
      draw(model, match, switched, desktopDark, folder / Snapshot::fileName(scenario.stem, appearance));
    }
    auto hello = std::make_shared<FirstRunGuideModel>(main, steps, 0, FirstRunGuideModel::State{});
    for (const auto& pose : Snapshot::poses) {
      hello->setStillPose(pose.pose);
      draw(hello, match, switched, desktopDark, folder / Snapshot::fileName(pose.stem, appearance));
    }
  }
}

}  // namespace qel::app
