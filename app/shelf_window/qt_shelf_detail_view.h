#pragma once

#include <QImage>
#include <QWidget>
#include <memory>
#include <span>
#include <vector>

#include "app/shelf_window/shelf_detail.h"
#include "app/shelf_window/shelf_detail_windows.h"

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace qel::app {

class RoleLabel;

// A picture decoded by Qt, off the GUI thread.
class QtShownPicture final : public ShownPicture {
 public:
  explicit QtShownPicture(QImage image) : image(std::move(image)) {}
  // Nothing when the bytes do not decode or pass Qt's allocation limit.
  static std::shared_ptr<const ShownPicture> decode(std::span<const uint8_t> bytes);
  const QImage image;
};

// A spinning progress indicator, turning while it is shown.
class Spinner final : public QWidget {
 public:
  explicit Spinner(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {32, 32}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  int timer_ = 0;
  int step_ = 0;
};

// A picture scaled to fit its box, kept in proportion.
class FittedPicture final : public QWidget {
 public:
  explicit FittedPicture(QWidget* parent = nullptr);
  void setImage(QImage image);
  const QImage& image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
};

// An item window's content on Qt: the content by kind on a faint rounded
// ground, the facts and the buttons; or only the text saying the item is
// gone. It follows the shared shelf rows at every change and owns
// its detail model. Return presses the copy button. GUI thread.
class QtShelfDetailView final : public QWidget {
 public:
  static constexpr QSize minimumSize{420, 360};

  explicit QtShelfDetailView(std::shared_ptr<ShelfDetail> detail, QWidget* parent = nullptr);
  ~QtShelfDetailView() override;

  // Reads the model again (each change of it calls this).
  void refresh();

  // The parts, for tests and screenshots.
  ShelfDetail& detail() const { return *detail_; }
  bool showsGone() const;
  QString goneText() const;
  // The buttons in order (a spacer stands before the last).
  std::vector<QPushButton*> buttons() const { return buttons_; }
  QPushButton* button(ShelfDetail::Button::Action action) const;
  // The facts' values in order, and the shown text or name.
  std::vector<QString> factValues() const;
  QString contentText() const;
  bool showsSpinner() const;
  bool showsPicture() const;
  // A file's icon as drawn.
  const QLabel& fileIcon() const { return *fileIcon_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void showItem(const tavrin::ShelfItem& item);
  void showContent(const tavrin::ShelfItem& item);
  // The file's icon from the desktop's theme, else the look's symbol.
  void paintFileIcon();
  void showButtons(const std::vector<ShelfDetail::Button>& buttons);

  std::shared_ptr<ShelfDetail> detail_;
  std::shared_ptr<ShelfRows::Listener> listener_;
  bool loaded_ = false;

  QStackedWidget* pages_;
  RoleLabel* gone_;
  QStackedWidget* content_;
  QLabel* text_;
  QScrollArea* textScroll_;
  FittedPicture* picture_;
  Spinner* spinner_;
  QLabel* fileIcon_;
  std::string fileType_;
  QLabel* fileName_;
  RoleLabel* fileSaved_;
  RoleLabel* fileNote_;
  std::vector<QLabel*> facts_;
  // The buttons' rows: those that do not fit beside the first ones at the
  // window's smallest width go on the second, never squeezed or cut.
  QHBoxLayout* buttonRow_;
  QHBoxLayout* secondButtonRow_;
  std::vector<ShelfDetail::Button> shownButtons_;
  std::vector<QPushButton*> buttons_;
};

// The item window: 480 × 420, titled, closable, minimisable and resizable,
// centred the first time it is shown.
class QtShelfDetailWindow final : public ShelfDetailWindow {
 public:
  static ShelfDetailWindowFactory factory();
  QtShelfDetailWindow(ShelfDetail::Services services, const std::string& title);
  ~QtShelfDetailWindow() override;
  void present() override;

  QWidget& widget() const;
  QtShelfDetailView& view() const { return *view_; }

  class Frame;

 private:
  Frame* frame_;
  QtShelfDetailView* view_;
  bool placed_ = false;
};

}  // namespace qel::app
