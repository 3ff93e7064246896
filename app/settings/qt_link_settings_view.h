#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/settings/link_settings_model.h"
#include "app/settings/local_network_note.h"
#include "app/settings/qt_settings_pages.h"
#include "core/queue.h"

class QLabel;
class QVBoxLayout;

namespace qel::app {

// One page in the sidebar: its tile (the page's symbol in white on a
// gradient of its colour), its title and, when it is the open page, a fill
// behind it: the accent while the window is active, else the primary
// colour at 10 %.
class SidebarRow final : public QAbstractButton {
 public:
  SidebarRow(LinkSettingsPage page, QWidget* parent);
  LinkSettingsPage page() const { return page_; }
  void setSelected(bool selected);
  bool selected() const { return selected_; }

  struct Colours {
    // None: no fill.
    std::optional<QColor> fill;
    QColor title;
  };
  static Colours colours(bool selected, bool active, const QPalette& palette);
  Colours colours() const { return colours(selected_, window()->isActiveWindow(), palette()); }

  QSize sizeHint() const override { return {195, 30}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  LinkSettingsPage page_;
  bool selected_ = false;
};

// The header over a page: its title; a double click there maximises the
// window or gives its size back, a drag moves the window.
class SettingsPageHeader final : public QWidget {
 public:
  explicit SettingsPageHeader(QWidget* parent);
  void setTitle(const QString& title);
  QString title() const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QLabel* title_;
  // Where the left button went down, while it is down.
  std::optional<QPointF> pressedAt_;
};

// The settings window's content: the sidebar of pages on the left, the open
// page's header and its form on the right. It follows the model: the
// sidebar lists the model's pages, the form shows the model's page (listed
// or not). While shown it reads the state again at once and every 2 s on
// the main queue.
class LinkSettingsView final : public QWidget {
 public:
  static constexpr int sidebarWidth = 215;
  static constexpr int headerHeight = 52;
  static constexpr double tick = 2;

  struct Setup {
    std::shared_ptr<LinkSettingsModel> model;
    // Where the 2 s re-read runs (the GUI thread's queue).
    tavrin::QueuePtr main;
    SettingsBuildFacts build;
    // The hot-key recorder's key monitor, layout and beep.
    HotKeyRecorder::Services keys = {};
  };
  explicit LinkSettingsView(Setup setup, QWidget* parent = nullptr);
  ~LinkSettingsView() override;

  const std::vector<SidebarRow*>& rows() const { return rows_; }
  SettingsPageHeader* header() const { return header_; }
  // The open page's form.
  SettingsForm* form() const { return form_; }
  const std::optional<std::string>& localNetworkNote() const { return note_->text(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void follow();
  void buildSidebar();
  void buildPage();

  Setup setup_;
  std::shared_ptr<LocalNetworkNote> note_;
  std::shared_ptr<LinkSettingsModel::Listener> listening_;
  std::shared_ptr<LocalNetworkNote::Listener> noting_;
  tavrin::TaskHandle ticking_;
  QWidget* sidebar_;
  QVBoxLayout* sidebarRows_;
  std::vector<SidebarRow*> rows_;
  std::vector<LinkSettingsPage> listed_;
  SettingsPageHeader* header_;
  QVBoxLayout* detail_;
  SettingsForm* form_ = nullptr;
  std::string shape_;
};

}  // namespace qel::app
