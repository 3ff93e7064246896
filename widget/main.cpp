// TavrinLinkWidget: the desktop widget that shows the newest shelf items
// from the host's widget feed and hands a clicked row back to the host as a
// copy link.
#include <QApplication>
#include <QCommandLineParser>
#include <QDesktopServices>
#include <QProcess>
#include <QUrl>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/widget_snapshot.h"
#include "widget/copy_link_check.h"
#include "widget/widget_program.h"

namespace {

constexpr char kUsage[] =
    "usage: TavrinLinkWidget [--family medium|large] [--appearance light|dark] [--render FOLDER]\n"
    "The desktop widget of the host's clipboard list: its newest items in a small window below the others.\n"
    "A click on a row copies the item on this computer through the running host (QelHost), which the\n"
    "desktop must know as the handler of tavrin-link links (the host registers itself at its start).\n"
    "  --family medium|large      344 x 160 or 344 x 354 pixels (medium by default)\n"
    "  --appearance light|dark    the desktop's by default\n"
    "  --render FOLDER            draw the widget's pictures as PNG files into FOLDER and exit\n"
    "  -h, --help                 this text\n"
    "It needs an X display (DISPLAY) but for --render; TAVRIN_HOME moves the host's files it reads (a host\n"
    "run so is not the desktop's handler of the links, and a click then says it cannot copy).\n";

// The desktop entry the desktop names for the copy links; nothing when it
// names none or cannot be asked.
std::optional<std::string> linkHandler() {
  QProcess query;
  query.start(QStringLiteral("xdg-mime"),
              {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/tavrin-link")});
  if (!query.waitForFinished(3000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) {
    query.kill();
    query.waitForFinished(1000);
    return std::nullopt;
  }
  const auto line = QString::fromUtf8(query.readAllStandardOutput()).section('\n', 0, 0).trimmed();
  if (line.isEmpty()) return std::nullopt;
  return line.toStdString();
}

bool asksForHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    if (argument == "-h" || argument == "--help" || argument == "--help-all") return true;
  }
  return false;
}

// Qt's own lines about an X display it could not reach, while the
// application object is made: the program says so itself, in one line.
QtMessageHandler qtHandler = nullptr;
void quietAboutTheDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const std::string_view category = context.category ? context.category : "";
  if (category == "qt.qpa.xcb" || category == "qt.qpa.plugin") return;
  if (qtHandler) qtHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
  if (asksForHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // The window's instance name is the widget's kind, which the desktop
  // entry's StartupWMClass names too.
  if (qEnvironmentVariableIsEmpty("RESOURCE_NAME")) qputenv("RESOURCE_NAME", widget::kKind);
  // Without a display Qt would abort; offscreen it can still draw the
  // pictures of --render, and the window's run ends with a word instead.
  const bool choosePlatform = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
  if (choosePlatform) qputenv("QT_QPA_PLATFORM", "xcb;offscreen");
  qtHandler = qInstallMessageHandler(quietAboutTheDisplay);
  QApplication app(argc, argv);
  qInstallMessageHandler(qtHandler);
  const bool noDisplay = choosePlatform && QGuiApplication::platformName() != "xcb";
  QApplication::setApplicationName("TavrinLinkWidget");
  QApplication::setDesktopFileName(widget::kKind);

  QCommandLineParser parser;
  parser.setApplicationDescription(QString::fromUtf8(widget::kDescription));
  QCommandLineOption family("family", "medium (344 × 160) or large (344 × 354); medium by default.", "family",
                            "medium");
  QCommandLineOption appearance("appearance", "light or dark; the desktop's by default.", "appearance");
  QCommandLineOption render("render", "Draw the widget's pictures as PNG files into the folder and exit.", "folder");
  parser.addOptions({family, appearance, render});
  parser.process(app);

  const auto container = tavrin::WidgetSnapshot::container();
  if (parser.isSet(render)) {
    if (!widget::renderAll(container, parser.value(render).toStdString())) {
      std::fprintf(stderr, "TavrinLinkWidget: cannot write the pictures into %s\n",
                   parser.value(render).toLocal8Bit().constData());
      return 1;
    }
    return 0;
  }

  if (noDisplay) {
    std::fprintf(stderr, "TavrinLinkWidget: no X display to show the widget on (DISPLAY is unset or unreachable)\n");
    return 1;
  }

  const QString familyWord = parser.value(family);
  if (familyWord != "medium" && familyWord != "large") {
    std::fprintf(stderr, "TavrinLinkWidget: --family is medium or large\n");
    return 2;
  }
  widget::Appearance look = widget::Look::appearanceOf(app.palette());
  if (parser.isSet(appearance)) {
    const QString word = parser.value(appearance);
    if (word != "light" && word != "dark") {
      std::fprintf(stderr, "TavrinLinkWidget: --appearance is light or dark\n");
      return 2;
    }
    look = word == "dark" ? widget::Appearance::dark : widget::Appearance::light;
  }

  widget::WidgetProgram program(container, familyWord == "large" ? widget::Family::large : widget::Family::medium,
                                widget::Look::of(look), [](const std::string& url) -> std::optional<std::string> {
                                  if (auto blocked = widget::copyBlockedReason(
                                          widget::hostOutOfDesktopsReach(tavrin::processEnvironment()), linkHandler()))
                                    return blocked;
                                  // The desktop's handler of the link's scheme passes it to the host.
                                  if (!QDesktopServices::openUrl(QUrl(QString::fromStdString(url))))
                                    return std::string(widget::kOpenerFailed);
                                  return std::nullopt;
                                });
  if (!parser.isSet(appearance)) program.followDesktop();
  program.start();
  return app.exec();
}
