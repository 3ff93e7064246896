// The clipboard window on a private Xvfb, over 50 rows of this machine (a
// third of them pictures with thumbnails): from making and showing the
// window to its first paint, the first time (a new window each round) and
// again (the same window closed and shown again). Targets: 250 ms the
// first time, 50 ms later.
//   build/bench/bench_shelf_panel_window
// Measured on a shared machine under load (load average 19,
// RelWithDebInfo): first time 28.5 ms, again 9.0 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <cstdlib>

#include "app/shelf_window/qt_shelf_panel_view.h"
#include "app/shelf_window/qt_shelf_panel_window.h"
#include "tests/app/shelf_window/shelf_panel_test_kit.h"
#include "tests/support/qt_loop.h"
#include "tests/support/xvfb.h"

namespace {

using qel::app::QtShelfPanelWindow;
using qel::app::ShelfPanelModel;
using qel::app::testing::listed;
using tavrin::ShelfItem;

QApplication& application() {
  static std::unique_ptr<tavrin::test::Xvfb> xvfb = [] {
    std::string error;
    auto started = tavrin::test::Xvfb::start(1280, 800, &error);
    if (!started) std::fprintf(stderr, "no Xvfb: %s\n", error.c_str());
    return started;
  }();
  if (xvfb) {
    setenv("DISPLAY", xvfb->display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  } else {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  static int argc = 1;
  static char name[] = "bench_shelf_panel_window";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

tavrin::Bytes thumbnail(int n) {
  QImage image(96, 64, QImage::Format_RGB32);
  image.fill(QColor::fromHsv((n * 37) % 360, 160, 220));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return tavrin::Bytes(bytes.begin(), bytes.end());
}

// Notes the first paint of a widget.
class PaintWatch final : public QObject {
 public:
  bool painted = false;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted = true;
    return false;
  }
};

struct Panel : qel::app::testing::PanelKit {
  Panel() {
    const double t = now();
    for (int n = 0; n < 50; ++n) {
      const bool picture = n % 3 == 0;
      auto item = listed("own-" + std::to_string(n), t - n * 7, "print-" + std::to_string(n),
                         picture ? ShelfItem::Kind::image : ShelfItem::Kind::text, n % 2 ? "mac" : "phone");
      if (picture) {
        item.width = 96;
        item.height = 64;
      }
      shelf->items.push_back(item);
    }
    for (int n = 0; n < 50; n += 3) {
      const auto bytes = thumbnail(n);
      shelf->thumbnails["own-" + std::to_string(n)] = bytes;
      codec->script(bytes, {tavrin::PictureHeader{}, {}, {}});
    }
    model = make();
    for (const auto& row : model->rows()) model->wantThumb(row);
    settle();
  }
  std::shared_ptr<ShelfPanelModel> model;
};

// Shows the window and runs the loop until its view painted.
void showAndPaint(QtShelfPanelWindow& window) {
  PaintWatch watch;
  window.view().installEventFilter(&watch);
  window.show(true, false);
  tavrin::test::spinUntil([&] { return watch.painted; }, 5);
  window.view().removeEventFilter(&watch);
}

void BM_OpenFirstTime(benchmark::State& state) {
  application();
  Panel panel;
  for (auto _ : state) {
    auto made = QtShelfPanelWindow::factory()(panel.model, {}, {});
    auto& window = static_cast<QtShelfPanelWindow&>(*made);
    window.setFrame({100, 100, 360, 520});
    showAndPaint(window);
    state.PauseTiming();
    made.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenFirstTime)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenAgain(benchmark::State& state) {
  application();
  Panel panel;
  auto made = QtShelfPanelWindow::factory()(panel.model, {}, {});
  auto& window = static_cast<QtShelfPanelWindow&>(*made);
  window.setFrame({100, 100, 360, 520});
  showAndPaint(window);
  for (auto _ : state) {
    state.PauseTiming();
    window.close();
    QApplication::processEvents();
    state.ResumeTiming();
    showAndPaint(window);
  }
}
BENCHMARK(BM_OpenAgain)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
