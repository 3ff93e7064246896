#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/guide/first_run_guide_pages.h"
#include "app/look/lone_line.h"
#include "core/clock.h"
#include "core/listeners.h"

namespace qel::app {

class GuideButton;
class GuideSwitch;

// A text of the guide: centred lines with extra spacing between them,
// wrapped within its width and never cut (its height is its whole text's).
class GuideText final : public QWidget {
 public:
  GuideText(const QString& text, const QFont& font, QColor colour, double lineSpacing, QWidget* parent = nullptr);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  // The widest line when laid out at the widget's width.
  double widestLine() const;
  const QString& text() const { return text_; }
  // The lines as laid out in `width`.
  QStringList lines(double width) const;
  // A last line of fewer characters than this is taken as left alone: the
  // text is laid out a little narrower until it is not.
  static constexpr int shortestLastLine = LoneLastLine::shortest;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double layoutHeight(double width, double* widest = nullptr) const;

  QString text_;
  QFont font_;
  QColor colour_;
  double lineSpacing_;
};

// A mock-up of this application's row in the desktop's privacy settings,
// its switch showing a position and doing nothing.
class SettingsRowSample final : public QWidget {
 public:
  SettingsRowSample(const QString& pane, bool on, AppearanceMatch match, tavrin::ClockPtr clock,
                    QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AppearanceMatch match_;
};

// A mock-up of the right end of the menu bar, the pointer hanging below the
// hand mark.
class MenuBarSample final : public QWidget {
 public:
  explicit MenuBarSample(AppearanceMatch match, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AppearanceMatch match_;
};

// The guide's page for the model's current step: the content in the
// middle, the buttons and progress dots at the bottom, on the guide's
// ground, 520 × 540. It follows the model; its actions go through it. The
// Return key presses the page's default button.
class FirstRunGuideView final : public QWidget {
 public:
  FirstRunGuideView(std::shared_ptr<FirstRunGuideModel> model, AppearanceMatch match, tavrin::ClockPtr clock,
                    bool reduceMotion = false, QWidget* parent = nullptr);
  ~FirstRunGuideView() override;

  const GuidePages::Page& page() const { return page_; }
  // The page's buttons, left to right, and its login switch (the last page).
  std::vector<GuideButton*> buttons() const;
  GuideSwitch* loginSwitch() const { return login_; }
  GuideText* explanation() const { return text_; }
  // Light or dark: the page is drawn again in the new one.
  void setAppearance(AppearanceMatch match);
  AppearanceMatch appearance() const { return match_; }
  // The desktop's palette or theme changed: the page follows it when it
  // turned between light and dark. Qt tells only windows, so the window
  // that holds the view passes it on; a view that is a window of its own
  // sees it itself.
  void desktopChanged();
  // Calls `listener` when the desktop's switch between light and dark
  // changed the page, while the handle is kept.
  using AppearanceListener = tavrin::Listeners<AppearanceMatch>::Listener;
  [[nodiscard]] std::shared_ptr<AppearanceListener> listenAppearance(AppearanceListener listener) {
    return appearanceListeners_.listen(std::move(listener));
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void modelChanged();
  void build();
  void place();
  QWidget* picture();
  QWidget* loginRow();

  std::shared_ptr<FirstRunGuideModel> model_;
  std::shared_ptr<FirstRunGuideModel::Listener> modelWatch_;
  AppearanceMatch match_;
  tavrin::Listeners<AppearanceMatch> appearanceListeners_;
  tavrin::ClockPtr clock_;
  bool reduceMotion_;
  GuidePages::Page page_;
  std::optional<ConnectCode> qr_;
  QWidget* content_ = nullptr;
  QWidget* controls_ = nullptr;
  GuideText* text_ = nullptr;
  GuideSwitch* login_ = nullptr;
  std::vector<std::pair<GuideButton*, GuidePages::Button>> buttons_;
};

}  // namespace qel::app
