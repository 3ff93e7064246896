#include "app/links/desktop_link.h"

#include "app/look/desktop_words.h"
#include "core/log.h"
#include "core/queue_check.h"

namespace qel::app {

using tavrin::Log;

std::shared_ptr<DesktopLink> DesktopLink::make(Services services) {
  return std::shared_ptr<DesktopLink>(new DesktopLink(std::move(services)));
}

DesktopLink::DesktopLink(Services services)
    : services_(std::move(services)),
      opener_(DesktopOpener::make({services_.main, services_.queue, services_.workspace})) {}

std::string DesktopLink::noProgramText(const std::string& url) {
  return url + "\n" + std::string(DesktopWords::thisComputer) + "には、このリンクを開くアプリが設定されていません。";
}

std::string DesktopLink::browserFailedText(const std::string& url) {
  return url + "\n" + "設定されているブラウザーで、このリンクを開けませんでした。";
}

std::string DesktopLink::notTakenText(const std::string& url) {
  return url + "\n" + "リンクを開くアプリで開けませんでした。";
}

void DesktopLink::open(const std::string& url, std::function<void(bool opened)> done, uint64_t over) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  if (!services_.workspace || !services_.queue) {
    tell(notTakenText(url), over);
    if (done) done(false);
    return;
  }
  using Outcome = DesktopOpener::Outcome;
  opener_->open(url, [weak = weak_from_this(), url, done, over](Outcome outcome) {
    std::optional<std::string> failure;
    switch (outcome) {
      case Outcome::taken:
        break;
      case Outcome::noProgram:
        Log::info("links: no program opens " + url.substr(0, url.find(':')) + " links");
        failure = noProgramText(url);
        break;
      case Outcome::browserFailed:
        Log::info("links: the browser named by BROWSER failed to open a link");
        failure = browserFailedText(url);
        break;
      case Outcome::failed:
        Log::info("links: the desktop's opener took nothing");
        failure = notTakenText(url);
        break;
      case Outcome::busy:
        // Other locations still wait for the opener: this click is dropped
        // (and logged) rather than told as a failure of the desktop's.
        break;
    }
    auto self = weak.lock();
    if (failure && self) self->tell(*failure, over);
    if (done) done(outcome == Outcome::taken);
  });
}

void DesktopLink::tell(const std::string& informative, uint64_t over) {
  if (!services_.alerts) return;
  AlertContent content;
  content.message = failedTitle;
  content.informative = informative;
  content.style = AlertContent::Style::warning;
  content.buttons = {{"OK"}};
  services_.alerts->show(std::move(content),
                         {.id = std::string("linkNotOpened"), .escape = ModelessAlerts::firstButton, .over = over},
                         [](int) {});
}

}  // namespace qel::app
