#include "app/peers/peer_ask.h"

#include "app/look/desktop_words.h"

namespace qel::app {

std::shared_ptr<PeerAsk> PeerAsk::make(std::shared_ptr<ModelessAlerts> alerts, tavrin::QueuePtr main) {
  return std::shared_ptr<PeerAsk>(new PeerAsk(std::move(alerts), std::move(main)));
}

AlertContent PeerAsk::content(const std::string& name) {
  AlertContent content;
  content.message = name + " とクリップボードを分け合いますか？";
  content.informative = "iPhone から頼まれました。" + std::string(DesktopWords::thisComputer) + "でコピーしたものが " +
                        name + " の一覧に並び、" + name + " のものがこちらに並びます。画面の操作はできません。";
  content.style = AlertContent::Style::informational;
  content.buttons = {{"やめる"}, {"分け合う", true}};
  return content;
}

PeerAsk::Asking PeerAsk::asking(const std::shared_ptr<PeerAsk>& ask) {
  return [weak = std::weak_ptr<PeerAsk>(ask), main = ask->main_](const std::string&, const std::string& name,
                                                                 std::function<void(bool)> answer) {
    main->post([weak, name, answer = std::move(answer)]() mutable {
      if (auto self = weak.lock()) {
        self->ask(name, std::move(answer));
      } else if (answer) {
        answer(false);
      }
    });
  };
}

void PeerAsk::ask(const std::string& name, std::function<void(bool)> answer) {
  waiting_.push_back({name, std::move(answer)});
  next();
}

void PeerAsk::next() {
  if (asking_ || waiting_.empty()) return;
  asking_ = true;
  auto question = std::move(waiting_.front());
  waiting_.pop_front();
  std::weak_ptr<PeerAsk> weak = weak_from_this();
  main_->post([weak, question = std::move(question)]() mutable {
    auto self = weak.lock();
    if (!self) return;
    auto answered = [weak, answer = std::move(question.answer)](int response) {
      if (answer) answer(response == share);
      if (auto self = weak.lock()) {
        self->asking_ = false;
        self->next();
      }
    };
    ModelessAlerts::Options options;
    options.escape = decline;
    options.timeout = timeout;
    options.timeoutAnswer = decline;
    self->alerts_->show(content(question.name), options, std::move(answered));
  });
}

}  // namespace qel::app
