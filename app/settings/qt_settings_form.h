#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/settings/settings_page_model.h"

class QButtonGroup;
class QPushButton;
class QVBoxLayout;

namespace qel::app {

// An on/off switch drawn as a pill with a knob; checkable.
class SettingsSwitch final : public QAbstractButton {
 public:
  explicit SettingsSwitch(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {34, 20}; }

 protected:
  void paintEvent(QPaintEvent*) override;
};

// One row of a section: the title, the smaller secondary line under it
// (hidden while empty) and the control at its end.
struct SettingsRow {
  QWidget* row = nullptr;
  QLabel* title = nullptr;
  QLabel* description = nullptr;
  void setDescription(const QString& text) const;
};

// A group of rows on a card, with an optional header above it and an
// optional footer below it in the secondary colour.
class SettingsSection final : public QWidget {
 public:
  SettingsSection(const QString& header, const QString& footer, QWidget* parent);
  SettingsRow addRow(const QString& title, const QString& description, QWidget* trailing);
  // A line of secondary text on the card.
  QLabel* addNote(const QString& text);

 private:
  void addLine(QWidget* line);
  QWidget* card_;
  QVBoxLayout* rows_;
  int count_ = 0;
};

// A page's grouped form: sections one under the other, scrolled when
// taller than the window. Every text is plain text. A page's controls
// register how they follow the model's state; refresh() runs them all.
class SettingsForm final : public QScrollArea {
 public:
  explicit SettingsForm(QWidget* parent = nullptr);

  SettingsSection& section(const QString& header = {}, const QString& footer = {});
  // A page's own block of sections, under those before it; the form owns it.
  void place(QWidget* block);
  void onRefresh(std::function<void()> refresher) { refreshers_.push_back(std::move(refresher)); }
  void refresh();

  // A switch row bound to a field of the model's state.
  SettingsSwitch* toggle(SettingsSection& section, const QString& title, const QString& description,
                         SettingBinding<bool> binding);

 private:
  QVBoxLayout* column_;
  std::vector<std::function<void()>> refreshers_;
};

// A label that never reads its text as markup.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);
// The same in the secondary colour and the smaller size.
QLabel* secondaryLabel(const QString& text, QWidget* parent = nullptr);
QString qtText(std::string_view text);
// A one-pixel line in the separator colour, across (horizontal) or down.
QWidget* hairline(Qt::Orientation orientation, QWidget* parent);

}  // namespace qel::app
