#pragma once

#include <QWidget>
#include <memory>

#include "app/settings/hot_key_recorder.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace qel::app {

// The hot-key recorder drawn as a row: the hint (only while recording after
// a refused key), the main button and the clear button (only while the hot
// key is on and not recording). Hiding the row ends recording. GUI thread.
class QtHotKeyRecorder final : public QWidget {
 public:
  explicit QtHotKeyRecorder(std::shared_ptr<HotKeyRecorder> recorder, QWidget* parent = nullptr);
  ~QtHotKeyRecorder() override;

  HotKeyRecorder& recorder() { return *recorder_; }
  QPushButton& mainButton() { return *main_; }
  QToolButton& clearButton() { return *clear_; }
  QLabel& hint() { return *hint_; }

 protected:
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void refresh();

  std::shared_ptr<HotKeyRecorder> recorder_;
  std::shared_ptr<HotKeyRecorder::Listener> listening_;
  QLabel* hint_;
  QPushButton* main_;
  QToolButton* clear_;
};

}  // namespace qel::app
