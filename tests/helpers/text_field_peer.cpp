// Another program's text field, for the tests that paste into the program in
// front: one window holding one line edit. It tells the test what happens to
// it on standard output, a line each: "window <X window id>" once its window
// is on screen, "focus in" and "focus out" as its field gains and loses the
// keyboard focus, "text <the field's text>" after each change, "selection
// <the selected text>" when the selection changes and "clipboard <its
// text>" when the clipboard does. It runs until it is ended.
#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QLineEdit>
#include <cstdio>

#include "ends_with_the_test.h"

namespace {

void say(const QByteArray& line) {
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class Field final : public QLineEdit {
 protected:
  void focusInEvent(QFocusEvent* event) override {
    QLineEdit::focusInEvent(event);
    say("focus in");
  }
  void focusOutEvent(QFocusEvent* event) override {
    QLineEdit::focusOutEvent(event);
    say("focus out");
  }
};

}  // namespace

int main(int argc, char** argv) {
  endWithTheTest();
  QApplication app(argc, argv);
  Field field;
  field.setWindowTitle("text field peer");
  field.resize(320, 40);
  QObject::connect(&field, &QLineEdit::textChanged, [](const QString& text) { say("text " + text.toUtf8()); });
  QObject::connect(&field, &QLineEdit::selectionChanged,
                   [&field] { say("selection " + field.selectedText().toUtf8()); });
  QObject::connect(QApplication::clipboard(), &QClipboard::dataChanged,
                   [] { say("clipboard " + QApplication::clipboard()->text().toUtf8()); });
  field.show();
  field.activateWindow();
  say("window " + QByteArray::number(static_cast<qulonglong>(field.winId())));
  return app.exec();
}
