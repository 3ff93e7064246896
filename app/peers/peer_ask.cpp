#include "app/peers/peer_ask.h"

#include "app/look/desktop_words.h"
#include "core/queue_check.h"
#include "core/unicode.h"

namespace qel::app {

std::shared_ptr<PeerAsk> PeerAsk::make(std::shared_ptr<ModelessAlerts> alerts, tavrin::QueuePtr main) {
  return std::shared_ptr<PeerAsk>(new PeerAsk(std::move(alerts), std::move(main)));
}

AlertContent PeerAsk::content(const std::string& asked) {
  // The device passes the name on as the other Veru gave it.
  const auto name = tavrin::unicode::shownName(asked);
  AlertContent content;
  content.message = name + " とクリップボードを分け合いますか？";
  content.informative = "iPhone から頼まれました。" + std::string(DesktopWords::thisComputer) + "でコピーしたものが " +
                        name + " の一覧に並び、" + name + " のものがこちらに並びます。画面の操作はできません。";
  content.style = AlertContent::Style::informational;
  content.buttons = {{"やめる"}, {"分け合う", true}};
  return content;
}

PeerAsk::Asking PeerAsk::asking(const std::shared_ptr<PeerAsk>& ask) {
  return [weak = std::weak_ptr<PeerAsk>(ask), main = ask->main_](const std::string& id, const std::string& name,
                                                                 std::function<void(bool)> answer) {
    main->post([weak, id, name, answer = std::move(answer)]() mutable {
      if (auto self = weak.lock()) {
        self->ask(name, std::move(answer), id);
      } else if (answer) {
        answer(false);
      }
    });
  };
}

void PeerAsk::ask(const std::string& name, std::function<void(bool)> answer, const std::string& id) {
  TAVRIN_ASSERT_ON_QUEUE(main_);
  const auto& key = id.empty() ? name : id;
  if (asking_ && asking_->id == key) {
    asking_->answers.push_back(std::move(answer));
    return;
  }
  for (auto& question : waiting_) {
    if (question.id == key) {
      question.answers.push_back(std::move(answer));
      return;
    }
  }
  waiting_.push_back({key, name, {}});
  waiting_.back().answers.push_back(std::move(answer));
  next();
}

void PeerAsk::next() {
  if (asking_ || waiting_.empty()) return;
  asking_ = std::make_shared<Question>(std::move(waiting_.front()));
  waiting_.pop_front();
  std::weak_ptr<PeerAsk> weak = weak_from_this();
  main_->post([weak, question = asking_]() mutable {
    auto self = weak.lock();
    if (!self) return;
    auto answered = [weak, question](int response) {
      // Those who joined while it was shown hear the same answer.
      if (auto self = weak.lock(); self && self->asking_ == question) self->asking_.reset();
      for (auto& answer : question->answers)
        if (answer) answer(response == share);
      question->answers.clear();
      if (auto self = weak.lock()) self->next();
    };
    ModelessAlerts::Options options;
    options.escape = decline;
    options.timeout = timeout;
    options.timeoutAnswer = decline;
    self->alerts_->show(content(question->name), options, std::move(answered));
  });
}

}  // namespace qel::app
