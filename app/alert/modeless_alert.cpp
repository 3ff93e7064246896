#include "app/alert/modeless_alert.h"

#include <algorithm>

#include "core/queue_check.h"

namespace qel::app {

struct ModelessAlerts::Open {
  std::optional<std::string> id;
  std::optional<int> escape;
  // Taken out by the first finish: the answer runs at most once.
  std::function<void(int)> answer;
  std::unique_ptr<AlertWindow> window;
  tavrin::TaskHandle timer;
};

std::shared_ptr<ModelessAlerts> ModelessAlerts::make(tavrin::QueuePtr main, AlertWindowFactory makeWindow) {
  return std::shared_ptr<ModelessAlerts>(new ModelessAlerts(std::move(main), std::move(makeWindow)));
}

std::vector<std::optional<std::string>> ModelessAlerts::open() const {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  std::vector<std::optional<std::string>> ids;
  for (const auto& alert : open_) ids.push_back(alert->id);
  return ids;
}

void ModelessAlerts::show(AlertContent content, Options options, std::function<void(int)> answer) {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  if (options.id) {
    for (const auto& alert : open_) {
      if (alert->id == options.id) {
        alert->window->bringToFront();
        return;
      }
    }
  }
  if (content.buttons.empty()) content.buttons.push_back({"OK"});
  auto alert = std::make_shared<Open>();
  alert->id = std::move(options.id);
  alert->escape = options.escape;
  alert->answer = std::move(answer);
  alert->window = makeWindow_(content);
  open_.push_back(alert);

  std::weak_ptr<ModelessAlerts> weakSelf = weak_from_this();
  std::weak_ptr<Open> weakAlert = alert;
  AlertWindow::Handlers handlers;
  handlers.pressed = [weakSelf, weakAlert](size_t index) {
    auto self = weakSelf.lock();
    auto alert = weakAlert.lock();
    if (self && alert) self->finish(alert, firstButton + static_cast<int>(index));
  };
  handlers.escape = [weakSelf, weakAlert] {
    auto self = weakSelf.lock();
    auto alert = weakAlert.lock();
    if (!self || !alert || !alert->escape || !alert->answer) return false;
    self->finish(alert, *alert->escape);
    return true;
  };
  if (options.timeout) {
    alert->timer = main_->postAfter(*options.timeout, [weakSelf, weakAlert, response = options.timeoutAnswer] {
      auto self = weakSelf.lock();
      auto alert = weakAlert.lock();
      if (self && alert) self->finish(alert, response);
    });
  }
  alert->window->present(std::move(handlers), options.over);
}

void ModelessAlerts::finish(const std::shared_ptr<Open>& alert, int response) {
  if (!alert->answer) return;
  auto answer = std::move(alert->answer);
  alert->answer = nullptr;
  alert->timer.cancel();
  alert->window->orderOut();
  std::erase(open_, alert);
  // The alert has left the list: the answer may ask the same question again.
  answer(response);
}

}  // namespace qel::app
