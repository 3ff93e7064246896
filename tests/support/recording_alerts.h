#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/alert/modeless_alert.h"

namespace tavrin::test {

// A window that records what the alerts did to it and lets a test press.
struct RecordedWindow {
  qel::app::AlertContent content;
  qel::app::AlertWindow::Handlers handlers;
  bool shown = false;
  // The window it was asked to open over (0: none).
  uint64_t over = 0;
  bool out = false;
  int fronted = 0;
};

class RecordingWindow final : public qel::app::AlertWindow {
 public:
  explicit RecordingWindow(std::shared_ptr<RecordedWindow> record) : record_(std::move(record)) {}
  void present(Handlers handlers, uint64_t over) override {
    record_->handlers = std::move(handlers);
    record_->over = over;
    record_->shown = true;
    ++record_->fronted;
  }
  void bringToFront() override { ++record_->fronted; }
  void orderOut() override { record_->out = true; }

 private:
  std::shared_ptr<RecordedWindow> record_;
};

// Alerts whose windows are recorded, newest last.
struct RecordingAlerts {
  std::vector<std::shared_ptr<RecordedWindow>> windows;
  std::shared_ptr<qel::app::ModelessAlerts> make(QueuePtr main) {
    return qel::app::ModelessAlerts::make(std::move(main), [this](const qel::app::AlertContent& content) {
      windows.push_back(std::make_shared<RecordedWindow>());
      windows.back()->content = content;
      return std::make_unique<RecordingWindow>(windows.back());
    });
  }
  // The windows still on screen.
  size_t open() const {
    size_t count = 0;
    for (const auto& window : windows) count += window->shown && !window->out;
    return count;
  }
};

}  // namespace tavrin::test
