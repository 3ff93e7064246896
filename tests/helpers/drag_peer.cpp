// The other program of a drag test: a small window at a given place on the
// display in DISPLAY, either the source of a drag or a drop target.
//
//   drag_peer <x> <y> source-file <path>          drags the file's URL
//   drag_peer <x> <y> source-data <type> <path> [<url>]
//                                                 drags the file's bytes under that one type
//                                                 (beside a URL, as a browser drags a picture)
//   drag_peer <x> <y> source-url <url>            drags a URL alone
//   drag_peer <x> <y> target                      takes any drop and tells what came
//
// Once its window is on screen it prints "shown <x> <y> <width> <height>"
// (the window's place on the screen). A source starts its drag when the
// pointer moves with the left button held, prints "dragging" once its drag
// loop runs (moves from then on are the drag's), "answer <copy|none>" each
// time the target's answer changes, and "drag <accepted|ignored>" when it
// ends; a refused drag ends it. A target prints, for a drop, one
// "format <type> <bytes>" per type offered, one "url <url>" per URL and
// "text <bytes>" when there is text, then "dropped" and ends. Lines go to
// standard output, flushed.
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

namespace {

void say(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

class Peer final : public QWidget {
 public:
  // Empty: a drop target.
  std::function<QMimeData*()> source;

  Peer() {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFixedSize(200, 200);
    setAutoFillBackground(true);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) pressedAt_ = event->position().toPoint();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!source || !pressedAt_ || !(event->buttons() & Qt::LeftButton)) return;
    if ((event->position().toPoint() - *pressedAt_).manhattanLength() < QApplication::startDragDistance()) return;
    pressedAt_.reset();
    auto* drag = new QDrag(this);
    drag->setMimeData(source());
    connect(drag, &QDrag::actionChanged, this,
            [](Qt::DropAction action) { say(action == Qt::IgnoreAction ? "answer none" : "answer copy"); });
    // Runs within exec's loop, once the drag has taken the pointer.
    QTimer::singleShot(0, this, [] { say("dragging"); });
    const auto action = drag->exec(Qt::CopyAction);
    say(action == Qt::IgnoreAction ? "drag ignored" : "drag accepted");
    // A refused drag is over: ending by itself, it tells the target so
    // before it goes. After a drop it stays to hand over the data.
    if (action == Qt::IgnoreAction) QApplication::quit();
  }
  void mouseReleaseEvent(QMouseEvent*) override { pressedAt_.reset(); }
  // The first paint follows the server's exposing the window: from then on
  // the pointer finds it there.
  void paintEvent(QPaintEvent* event) override {
    QWidget::paintEvent(event);
    if (told_) return;
    told_ = true;
    const QPoint at = mapToGlobal(QPoint(0, 0));
    say(QString("shown %1 %2 %3 %4").arg(at.x()).arg(at.y()).arg(width()).arg(height()));
  }
  void dragEnterEvent(QDragEnterEvent* event) override {
    if (source) return event->ignore();
    event->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent* event) override {
    if (source) return event->ignore();
    event->acceptProposedAction();
  }
  void dropEvent(QDropEvent* event) override {
    const QMimeData* data = event->mimeData();
    for (const QString& format : data->formats())
      say(QString("format %1 %2").arg(format).arg(data->data(format).size()));
    for (const QUrl& url : data->urls()) say("url " + url.toString());
    if (data->hasText()) say(QString("text %1").arg(data->text().toUtf8().size()));
    event->acceptProposedAction();
    say("dropped");
    // Once the drop is over: quitting closes the windows, and this one
    // closed inside its own drop leaves the toolkit's end of the drop to
    // read a window that is gone.
    QMetaObject::invokeMethod(qApp, &QApplication::quit, Qt::QueuedConnection);
  }

 private:
  std::optional<QPoint> pressedAt_;
  bool told_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  QApplication app(argc, argv);
  Peer peer;
  const QString mode = argv[3];
  if (mode == "source-file" && argc == 5) {
    const QUrl url = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[4]));
    peer.source = [url] {
      auto* data = new QMimeData;
      data->setUrls({url});
      return data;
    };
  } else if (mode == "source-data" && (argc == 6 || argc == 7)) {
    QFile file(QString::fromLocal8Bit(argv[5]));
    if (!file.open(QIODevice::ReadOnly)) return 2;
    const QByteArray bytes = file.readAll();
    const QString type = argv[4];
    const std::optional<QUrl> url = argc == 7 ? std::optional<QUrl>(QUrl(argv[6])) : std::nullopt;
    peer.source = [type, bytes, url] {
      auto* data = new QMimeData;
      if (url) data->setUrls({*url});
      data->setData(type, bytes);
      return data;
    };
  } else if (mode == "source-url" && argc == 5) {
    const QUrl url(argv[4]);
    peer.source = [url] {
      auto* data = new QMimeData;
      data->setUrls({url});
      return data;
    };
  } else if (mode == "target" && argc == 4) {
    peer.setAcceptDrops(true);
  } else {
    return 2;
  }
  peer.move(std::atoi(argv[1]), std::atoi(argv[2]));
  peer.show();
  return app.exec();
}
