// TavrinLinkWidget: the desktop widget that shows the newest shelf items
// from the host's widget feed and hands a clicked row back to the host as a
// copy link.
#include <QApplication>
#include <QCommandLineParser>
#include <QDesktopServices>
#include <QUrl>
#include <cstdio>

#include "core/widget_snapshot.h"
#include "widget/widget_program.h"

int main(int argc, char** argv) {
  // The window's instance name is the widget's kind, which the desktop
  // entry's StartupWMClass names too.
  if (qEnvironmentVariableIsEmpty("RESOURCE_NAME")) qputenv("RESOURCE_NAME", widget::kKind);
  QApplication app(argc, argv);
  QApplication::setApplicationName("TavrinLinkWidget");
  QApplication::setDesktopFileName(widget::kKind);

  QCommandLineParser parser;
  parser.setApplicationDescription(QString::fromUtf8(widget::kDescription));
  parser.addHelpOption();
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
                                widget::Look::of(look), [](const std::string& url) {
                                  // The desktop's handler of the link's scheme passes it to the host.
                                  QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
                                });
  program.start();
  return app.exec();
}
