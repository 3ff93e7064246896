#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/alert/modeless_alert.h"
#include "core/queue.h"

namespace qel::app {

// The question asked before this host shares its shelf with another Veru
// that a device names. One question at a time, as a modeless alert, so the
// host goes on serving the device while it waits: "やめる" (the default
// button, Return), "分け合う" (no key); Escape and 120 s answer no. Only a
// click on "分け合う" says yes. Main queue only.
class PeerAsk : public std::enable_shared_from_this<PeerAsk> {
 public:
  static constexpr double timeout = 120;
  static constexpr int decline = ModelessAlerts::firstButton;
  static constexpr int share = ModelessAlerts::firstButton + 1;

  static std::shared_ptr<PeerAsk> make(std::shared_ptr<ModelessAlerts> alerts, tavrin::QueuePtr main);

  // Queues a question about the Veru `id` (the name when none is given);
  // `answer` runs exactly once, on the main queue, unless the application
  // ends first. Asking about a Veru whose question is shown or waiting
  // joins that question: one answer for all.
  void ask(const std::string& name, std::function<void(bool share)> answer, const std::string& id = {});

  // The application's way to ask (HostKit::AskToShare) over `ask`: the
  // question is queued on the share question's own main queue; once the
  // share question is gone, the answer is no.
  using Asking = std::function<void(const std::string& id, const std::string& name, std::function<void(bool)> answer)>;
  static Asking asking(const std::shared_ptr<PeerAsk>& ask);

  // The alert that asks about `name`.
  static AlertContent content(const std::string& name);

 private:
  PeerAsk(std::shared_ptr<ModelessAlerts> alerts, tavrin::QueuePtr main)
      : alerts_(std::move(alerts)), main_(std::move(main)) {}
  void next();

  struct Question {
    std::string id;
    std::string name;
    std::vector<std::function<void(bool)>> answers;
  };
  std::shared_ptr<ModelessAlerts> alerts_;
  tavrin::QueuePtr main_;
  std::deque<Question> waiting_;
  // The question shown, while it is.
  std::shared_ptr<Question> asking_;
};

}  // namespace qel::app
