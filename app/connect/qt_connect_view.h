#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>
#include <string_view>

#include "app/connect/connect_code.h"
#include "app/connect/connect_view_model.h"

class QLabel;
class QPushButton;

namespace qel::app {

// A QR code's picture on a white rounded card: the picture drawn without
// smoothing (hard-edged modules at any size) at exactly `side` × `side`,
// centred, with `quiet` of white on every side.
class ConnectQR final : public QWidget {
 public:
  ConnectQR(QImage qr, ConnectCardMeasures measures, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage qr_;
  ConnectCardMeasures measures_;
};

// The pairing view: the code on its card, the instructions and the copy
// button, 320 wide, its height following the text. The caller makes the
// picture and decides what the copy does. Texts are plain text.
class ConnectView final : public QWidget {
 public:
  // The code of the text drawn 10 pixels per module with a white border of
  // one module; nothing when no code can be made. Main thread.
  static std::optional<QImage> qrImage(std::string_view text);
  // The same picture of a code already made.
  static QImage qrImage(const ConnectCode& code);

  ConnectView(QImage qr, std::function<void()> copy, QWidget* parent = nullptr);

  QPushButton& copyButton() { return *button_; }
  QLabel& instructions() { return *instructions_; }

 private:
  ConnectViewModel model_;
  QLabel* instructions_;
  QPushButton* button_;
};

}  // namespace qel::app
