// Drags between the clipboard window and another program on a private Xvfb:
// the model over a real store in a temporary home, the window on Qt's xcb
// platform, drag_peer (tests/helpers) as the other program and xdotool
// driving the pointer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDrag>
#include <QPointer>
#include <QSet>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>
#include <filesystem>
#include <fstream>
#include <regex>

#include "app/shelf_window/promised_files.h"
#include "app/shelf_window/qt_shelf_panel_view.h"
#include "app/shelf_window/qt_shelf_panel_window.h"
#include "app/shelf_window/shelf_panel_host.h"
#include "app/shelf_window/status_item_drop.h"
#include "platform/qt/qt_tray_icon.h"
#include "tests/app/shelf_window/real_shelf_kit.h"
#include "tests/support/built_path.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/pointer_drag.h"
#include "tests/support/qt_loop.h"
#include "tests/support/xvfb_application.h"

namespace qel::app {
namespace shelf_panel_drag_x11_test {

namespace fs = std::filesystem;
using tavrin::test::DragChild;

// Generous: the drags run beside other tests on a loaded machine.
constexpr double deadline = 60;

// The window over the model at a fixed place on a private Xvfb (no window
// manager: windows go where they are put), and the other program left of it.
struct DragRig {
  std::unique_ptr<tavrin::test::XvfbApplication> x;
  testing::RealShelfKit kit;
  PromisedFiles promised{kit.paths.privateTemporary()};
  std::unique_ptr<ShelfPanelWindow> made;
  QtShelfPanelWindow* window = nullptr;

  // The display and Qt on it; false, with `unavailable` saying why, where
  // no private display can be had: Xvfb does not start, or Qt runs already
  // in this process.
  std::string unavailable;
  bool startDisplay() {
    if (QCoreApplication::instance()) {
      unavailable = "needs this process's own Qt on a private Xvfb (run it alone, as CTest does)";
      return false;
    }
    std::string error;
    x = tavrin::test::XvfbApplication::start(1024, 768, &error);
    if (!x) unavailable = "Xvfb could not start: " + error;
    return x != nullptr;
  }
  // The window, right of the other program, once it is on screen.
  bool showWindow() {
    made = QtShelfPanelWindow::factory()(kit.model, actions(), {});
    window = static_cast<QtShelfPanelWindow*>(made.get());
    window->setFrame({560, 80, 360, 520});
    window->show(true, false);
    return until([this] { return window->widget().windowHandle() && window->widget().windowHandle()->isExposed(); });
  }
  PromisedFileLoader loader() {
    return [this](const DroppedItem& item) { return promised.receive(item, kit.now()); };
  }
  ShelfPanelActions actions(const std::shared_ptr<ShelfPanelModel>& model = nullptr) {
    return ShelfPanelActions::over(
        model ? model : kit.model, kit.door, [] {}, loader());
  }
  ~DragRig() {
    made.reset();
    kit.settle();
  }

  // Turns Qt's loop and the model's queues until `done` holds.
  bool until(const std::function<bool()>& done) {
    return tavrin::test::spinUntil(
        [&] {
          kit.settle();
          return done();
        },
        deadline);
  }
  // The other program, once its window is on screen: (x, y) of its middle.
  std::unique_ptr<DragChild> peer(std::vector<std::string> mode, QPoint* middle) {
    std::vector<std::string> args{tavrin::test::builtPath(TAVRIN_DRAG_PEER), "40", "120"};
    args.insert(args.end(), mode.begin(), mode.end());
    auto child = DragChild::start(std::move(args));
    if (!child) return nullptr;
    std::optional<std::string> shown;
    if (!until([&] { return (shown = child->line("shown ")) || child->ended(); }) || !shown) return nullptr;
    int x = 0, y = 0, width = 0, height = 0;
    if (std::sscanf(shown->c_str(), "shown %d %d %d %d", &x, &y, &width, &height) != 4) return nullptr;
    *middle = QPoint(x + width / 2, y + height / 2);
    return child;
  }
  // A file of the test's own, for the other program to drag.
  fs::path file(const std::string& name, const std::string& content) {
    const fs::path path = kit.paths.temporary / "dragged" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  QPoint middleOf(QWidget& widget) { return widget.mapToGlobal(widget.rect().center()); }
  // What a drag waits for: the source's drag loop running before the
  // pointer is carried over, and the target's answer before the release.
  struct Waits {
    std::function<bool()> started;
    std::function<bool()> answered;
  };
  // The other program drags. A drop that is `taken` here waits for the
  // source to hear that the target takes it; a refused one for the drag to
  // have reached this process, so that the refusal is the target's own.
  Waits fromPeer(DragChild& peer, bool taken) {
    Waits waits{[&peer] { return peer.line("dragging").has_value(); }, nullptr};
    if (taken)
      waits.answered = [&peer] { return peer.line("answer copy").has_value(); };
    else
      waits.answered = [this] { return seen.events > 0; };
    return waits;
  }
  // This process drags (a row dragged out): started once it holds a new
  // drag, answered once the target takes it.
  Waits fromHere() {
    const auto before = drags();
    return {[this, before] {
              for (QDrag* drag : drags())
                if (!before.contains(drag) && !ours) {
                  ours = drag;
                  QObject::connect(drag, &QDrag::actionChanged, &seen,
                                   [this](Qt::DropAction action) { answer = action; });
                }
              return ours != nullptr;
            },
            [this] { return answer == Qt::CopyAction; }};
  }
  // Drags from `from` to `to` and waits for the release and `done`; false,
  // with `stalled` saying where, when the drag did not go through.
  bool drag(QPoint from, QPoint to, Waits waits, const std::function<bool()>& done) {
    seen.events = 0;
    ours = nullptr;
    answer = Qt::IgnoreAction;
    qApp->installEventFilter(&seen);
    tavrin::test::SteppedDrag steps(from.x(), from.y(), to.x(), to.y(), std::move(waits.started),
                                    std::move(waits.answered), deadline);
    // A timer, as this process may itself be the source and then runs the
    // drag's own loop until the release.
    QTimer pacer;
    QObject::connect(&pacer, &QTimer::timeout, [&steps] { steps.advance(); });
    pacer.start(5);
    // After a failure, until the button's release has ended the drag.
    const bool went = until([&] { return steps.over() && (steps.failed() || done()); }) && !steps.failed();
    pacer.stop();
    qApp->removeEventFilter(&seen);
    stalled = steps.failed().value_or(steps.over() ? "released, but the drop's effect never came" : "a step hung");
    return went;
  }
  std::string stalled;

 private:
  // Counts drag events that reach this process, whichever window they are for.
  struct Seen : QObject {
    int events = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) ++events;
      return false;
    }
  } seen;
  static QSet<QDrag*> drags() {
    QSet<QDrag*> found;
    for (QWidget* widget : QApplication::allWidgets())
      for (QDrag* drag : widget->findChildren<QDrag*>(Qt::FindDirectChildrenOnly)) found.insert(drag);
    return found;
  }
  QPointer<QDrag> ours;
  Qt::DropAction answer = Qt::IgnoreAction;
};

// A test on the rig's display, skipped only where that display cannot be
// had; everything after (the window that must show, the drags) fails the
// test when it does not happen.
template <class Base>
class OnDragRig : public Base {
 protected:
  void SetUp() override {
    if (!rig.startDisplay()) GTEST_SKIP() << rig.unavailable;
  }
  DragRig rig;
};

class ShelfPanelDragX11 : public OnDragRig<::testing::Test> {};

constexpr const char* notShown = "the clipboard window was not shown";

std::string fileOf(const std::string& url) {
  return url.rfind("url file://", 0) == 0 ? QUrl(QString::fromStdString(url.substr(4))).toLocalFile().toStdString()
                                          : std::string();
}

TEST_F(ShelfPanelDragX11, AFileDraggedInIsAddedAndLitOnTheFilesSide) {
  ASSERT_TRUE(rig.showWindow()) << notShown;
  QPoint source;
  auto peer = rig.peer({"source-file", rig.file("報告 draft.txt", "first draft\n").string()}, &source);
  ASSERT_TRUE(peer);

  ASSERT_TRUE(rig.drag(source, rig.middleOf(rig.window->view()), rig.fromPeer(*peer, true), [&] {
    return !rig.kit.model->lit().empty();
  })) << rig.stalled;
  EXPECT_EQ(rig.kit.model->side(), ShelfPanelModel::Side::files);
  ASSERT_EQ(rig.kit.model->items().size(), 1u);
  const auto& item = rig.kit.model->items()[0];
  EXPECT_EQ(item.kind, tavrin::ShelfItem::Kind::file);
  EXPECT_EQ(item.name, "報告 draft.txt");
  EXPECT_EQ(rig.kit.model->lit(), std::set<std::string>{item.id});
  EXPECT_TRUE(rig.until([&] { return peer->line("drag accepted").has_value(); }));
}

// A picture offered as bytes lands as a received file, alone or beside the
// page's address a browser drags with it.
TEST_F(ShelfPanelDragX11, APictureDraggedAsPngDataLandsNamedByItsArrivalWithOrWithoutAWebAddress) {
  ASSERT_TRUE(rig.showWindow()) << notShown;
  // Two pictures, as the shelf keeps one copy of the same bytes.
  const std::vector<std::optional<std::string>> besides{std::nullopt, "https://example.org/gallery/cat.png"};
  for (size_t n = 0; n < besides.size(); ++n) {
    const auto bytes = tavrin::test::makePictureHere({tavrin::PictureType::png, 64 + static_cast<int>(n), 48});
    const fs::path picture = rig.file("source" + std::to_string(n) + ".png", std::string(bytes.begin(), bytes.end()));
    std::vector<std::string> drag{"source-data", "image/png", picture.string()};
    if (besides[n]) drag.push_back(*besides[n]);
    SCOPED_TRACE(::testing::PrintToString(drag));
    QPoint source;
    auto peer = rig.peer(drag, &source);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(rig.drag(source, rig.middleOf(rig.window->view()), rig.fromPeer(*peer, true), [&] {
      return rig.kit.model->items().size() == n + 1;
    })) << rig.stalled;
    const auto& item = rig.kit.model->items()[0];
    EXPECT_EQ(item.kind, tavrin::ShelfItem::Kind::file);
    // Named by the time of arrival, with the type's extension.
    EXPECT_TRUE(std::regex_match(item.name.value_or(""), std::regex("画像 [0-9]{4}-[0-9]{2}-[0-9]{2} "
                                                                    "[0-9]{1,2}\\.[0-9]{2}\\.[0-9]{2}\\.png")))
        << item.name.value_or("(none)");
    EXPECT_EQ(item.bytes, static_cast<int64_t>(bytes.size()));
    EXPECT_TRUE(rig.until([&] { return peer->line("drag accepted").has_value(); }));
  }
  EXPECT_EQ(rig.kit.beeps, 0);
}

// A web address alone is neither a file nor a picture: no drop guide, the
// drag is refused, and the window says and sounds nothing.
TEST_F(ShelfPanelDragX11, AWebAddressAloneIsRefusedQuietly) {
  ASSERT_TRUE(rig.showWindow()) << notShown;
  rig.kit.model->setStatus("前の知らせ");
  QPoint source;
  auto peer = rig.peer({"source-url", "https://example.org/page"}, &source);
  ASSERT_TRUE(peer);
  bool guided = false;
  ASSERT_TRUE(rig.drag(source, rig.middleOf(rig.window->view()), rig.fromPeer(*peer, false), [&] {
    guided = guided || rig.window->view().showsDropGuide();
    return peer->ended();
  })) << rig.stalled;
  EXPECT_EQ(peer->line("drag "), "drag ignored");
  EXPECT_FALSE(guided);
  EXPECT_TRUE(rig.kit.model->items().empty());
  EXPECT_EQ(rig.kit.model->drops(), 0);
  EXPECT_EQ(rig.kit.model->status(), "前の知らせ");
  EXPECT_EQ(rig.kit.beeps, 0);
}

// Under a tray that embeds the icon, the icon is our own window: a file
// dragged onto it opens the window for the drag, without the focus, and
// lands on the files side; plain text is refused. The tray is one of the
// barest kind: trayer's panel marks itself a drop target once it embeds an
// icon, so drags over it end at trayer and never reach the icon's window.
TEST_F(ShelfPanelDragX11, AFileDroppedOnOurTrayIconLandsOnTheFilesSide) {
  auto tray = DragChild::start({tavrin::test::builtPath(TAVRIN_BARE_TRAY)});
  ASSERT_TRUE(tray);
  ASSERT_TRUE(rig.until([&] { return tray->line("ready") || tray->ended(); }) && tray->line("ready"));
  ASSERT_TRUE(rig.until([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
  auto icon = std::make_shared<platform::qt::QtTrayIcon>();
  ASSERT_TRUE(rig.until([&] { return icon->geometry().has_value(); }));

  ShelfPanelHost::Services services;
  services.main = rig.kit.main;
  services.panel = rig.kit.services(rig.kit.door);
  services.workspace = rig.kit.workspace;
  services.makeWindow = QtShelfPanelWindow::factory();
  services.actions = [&rig = rig](const std::shared_ptr<ShelfPanelModel>& model) { return rig.actions(model); };
  services.iconGeometry = [icon] { return icon->geometry(); };
  auto host = ShelfPanelHost::make(std::move(services));
  auto model = host->model();
  StatusItemDrop drop;
  drop.onFiles = [model](std::vector<fs::path> files) { model->addPaths(std::move(files)); };
  drop.onArrive = [host] { host->dragArrived(); };
  drop.promised = rig.loader();
  ASSERT_TRUE(icon->acceptDrops(drop.handlers()));

  const auto at = *icon->geometry();
  const QPoint middle(static_cast<int>(at.x + at.width / 2), static_cast<int>(at.y + at.height / 2));
  // Plain text and a web address are nothing the icon takes: refused, and
  // no window opens.
  for (const std::vector<std::string>& refused :
       {std::vector<std::string>{"source-data", "text/plain", rig.file("words.txt", "just words").string()},
        std::vector<std::string>{"source-url", "https://example.org/page"}}) {
    SCOPED_TRACE(refused.back());
    QPoint from;
    auto text = rig.peer(refused, &from);
    ASSERT_TRUE(text);
    ASSERT_TRUE(rig.drag(from, middle, rig.fromPeer(*text, false), [&] { return text->ended(); })) << rig.stalled;
    EXPECT_EQ(text->line("drag "), "drag ignored");
    EXPECT_FALSE(host->window());
  }

  QPoint source;
  auto peer = rig.peer({"source-file", rig.file("tray drop.txt", "onto the icon\n").string()}, &source);
  ASSERT_TRUE(peer);

  ASSERT_TRUE(rig.drag(source, middle, rig.fromPeer(*peer, true), [&] { return !model->lit().empty(); }))
      << rig.stalled << " " << ::testing::PrintToString(peer->lines()) << " icon at " << at.x << "," << at.y
      << " window " << (host->window() != nullptr) << " source " << source.x() << "," << source.y();
  ASSERT_TRUE(host->window());
  EXPECT_TRUE(host->window()->visible());
  EXPECT_FALSE(host->window()->isKey());
  EXPECT_EQ(model->side(), ShelfPanelModel::Side::files);
  ASSERT_EQ(model->items().size(), 1u);
  EXPECT_EQ(model->items()[0].name, "tray drop.txt");
  EXPECT_TRUE(rig.until([&] { return peer->line("drag accepted").has_value(); }));
}

// This host's rows dragged out into the other program, one kind a run.
struct DragOut {
  const char* name;
  // Puts the row on the shelf; its id.
  std::function<std::optional<tavrin::ShelfItem>(testing::RealShelfKit&)> put;
  // What arrived, from the other program's lines.
  std::function<void(const std::vector<std::string>& lines, const tavrin::ShelfItem& item)> check;
};

void PrintTo(const DragOut& out, std::ostream* os) { *os << out.name; }

class ShelfPanelDragOutX11 : public OnDragRig<::testing::TestWithParam<DragOut>> {};

std::vector<std::string> formatsOf(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& line : lines)
    if (line.rfind("format " + prefix, 0) == 0) found.push_back(line.substr(7, line.rfind(' ') - 7));
  return found;
}

TEST_P(ShelfPanelDragOutX11, ARowDraggedOutArrivesAsItsKind) {
  ASSERT_TRUE(rig.showWindow()) << notShown;
  const auto item = GetParam().put(rig.kit);
  ASSERT_TRUE(item);
  rig.kit.model->setSide(item->kind == tavrin::ShelfItem::Kind::file ? ShelfPanelModel::Side::files
                                                                     : ShelfPanelModel::Side::clipboard);
  rig.kit.model->reload();
  QWidget* row = nullptr;
  ASSERT_TRUE(rig.until([&] { return (row = rig.window->view().rowWidget(item->id)) && row->isVisible(); }));
  QPoint target;
  auto peer = rig.peer({"target"}, &target);
  ASSERT_TRUE(peer);

  ASSERT_TRUE(rig.drag(rig.middleOf(*row), target, rig.fromHere(), [&] { return peer->line("dropped").has_value(); }))
      << rig.stalled;
  GetParam().check(peer->lines(), *item);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ShelfPanelDragOutX11,
    ::testing::Values(
        DragOut{"File",
                [](testing::RealShelfKit& kit) {
                  const fs::path file = kit.paths.temporary / "source.bin";
                  fs::create_directories(file.parent_path());
                  std::ofstream(file) << "twelve bytes";
                  return kit.store->intake()->putFile(file, "見積もり 2026.pdf", "Pixel", "phone", false);
                },
                [](const std::vector<std::string>& lines, const tavrin::ShelfItem& item) {
                  std::vector<std::string> files;
                  for (const auto& line : lines)
                    if (auto file = fileOf(line); !file.empty()) files.push_back(file);
                  ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(lines);
                  EXPECT_EQ(fs::path(files[0]).filename(), fs::path(*item.name));
                  std::ifstream in(files[0]);
                  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "twelve bytes");
                }},
        DragOut{"Text",
                [](testing::RealShelfKit& kit) {
                  return kit.store->intake()->putText("ドラッグした行 text", "Pixel", "phone");
                },
                [](const std::vector<std::string>& lines, const tavrin::ShelfItem&) {
                  const std::string text = "ドラッグした行 text";
                  EXPECT_NE(std::find(lines.begin(), lines.end(), "text " + std::to_string(text.size())), lines.end())
                      << ::testing::PrintToString(lines);
                  EXPECT_TRUE(formatsOf(lines, "image/").empty());
                  for (const auto& line : lines) EXPECT_NE(line.rfind("url ", 0), 0u) << line;
                }},
        DragOut{"Picture",
                [](testing::RealShelfKit& kit) {
                  return kit.store->intake()->putImage(tavrin::test::makePictureHere({}), "Pixel", "phone");
                },
                [](const std::vector<std::string>& lines, const tavrin::ShelfItem&) {
                  EXPECT_EQ(formatsOf(lines, "image/"), std::vector<std::string>{"image/png"})
                      << ::testing::PrintToString(lines);
                  for (const auto& line : lines) EXPECT_NE(line.rfind("url ", 0), 0u) << line;
                }}),
    [](const ::testing::TestParamInfo<DragOut>& info) { return std::string(info.param.name); });

}  // namespace shelf_panel_drag_x11_test
}  // namespace qel::app
