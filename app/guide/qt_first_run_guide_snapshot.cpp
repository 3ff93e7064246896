#include "app/guide/qt_first_run_guide_snapshot.h"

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

// One picture of the model's page as the guide's window shows it, never on
// screen.
void draw(const std::shared_ptr<FirstRunGuideModel>& model, AppearanceMatch match, const std::filesystem::path& file) {
  const auto appearance = match == AppearanceMatch::dark ? Appearance::dark : Appearance::light;
  FirstRunGuideView view(model, match, std::make_shared<tavrin::SystemClock>(), true);
  view.setWindowTitle("Tavrin Veru");
  view.setPalette(paletteOf(appearance));
  QPalette ground = view.palette();
  ground.setColor(QPalette::Window, guideColour(GuideColor::Role::ground, match));
  view.setPalette(ground);
  view.setAttribute(Qt::WA_DontShowOnScreen, true);
  view.show();
  // Time to lay out and draw, as on screen.
  QDeadlineTimer settle(static_cast<qint64>(Snapshot::settle * 1000));
  while (!settle.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  const QPixmap picture = view.grab();
  if (!picture.isNull()) picture.save(QString::fromStdString(file.string()), "PNG");
  view.close();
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
    const auto match = appearance == "dark" ? AppearanceMatch::dark : AppearanceMatch::light;
    for (const auto& scenario : Snapshot::scenarios) {
      auto model = std::make_shared<FirstRunGuideModel>(main, steps, indexOf(scenario.step), scenario.state);
      if (scenario.qr) model->publishQR(code);
      model->setStillPose(MarkPose::rest());
      draw(model, match, folder / Snapshot::fileName(scenario.stem, appearance));
    }
    auto hello = std::make_shared<FirstRunGuideModel>(main, steps, 0, FirstRunGuideModel::State{});
    for (const auto& pose : Snapshot::poses) {
      hello->setStillPose(pose.pose);
      draw(hello, match, folder / Snapshot::fileName(pose.stem, appearance));
    }
  }
}

}  // namespace qel::app
