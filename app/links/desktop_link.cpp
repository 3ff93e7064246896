#include "app/links/desktop_link.h"

#include "app/look/desktop_words.h"
#include "core/log.h"
#include "core/queue_check.h"

namespace qel::app {

using tavrin::Log;

std::shared_ptr<DesktopLink> DesktopLink::make(Services services) {
  return std::shared_ptr<DesktopLink>(new DesktopLink(std::move(services)));
}

std::string DesktopLink::noProgramText(const std::string& url) {
  return url + "\n" + std::string(DesktopWords::thisComputer) + "には、このリンクを開くアプリが設定されていません。";
}

std::string DesktopLink::notTakenText(const std::string& url) {
  return url + "\n" + "リンクを開くアプリで開けませんでした。";
}

void DesktopLink::open(const std::string& url, std::function<void(bool opened)> done) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  auto finish = [weak = weak_from_this(), done](std::optional<std::string> failure) {
    auto self = weak.lock();
    if (failure && self) self->tell(*failure);
    if (done) done(!failure);
  };
  const auto workspace = services_.workspace;
  if (!workspace || !services_.worker) return finish(notTakenText(url));
  services_.worker->post([workspace, main = services_.main, url, finish] {
    std::optional<std::string> failure;
    if (!workspace->linkApplication(url)) {
      Log::info("links: no program opens " + url.substr(0, url.find(':')) + " links");
      failure = noProgramText(url);
    } else if (!workspace->open(url)) {
      Log::info("links: the desktop's opener took nothing");
      failure = notTakenText(url);
    }
    main->post([finish, failure] { finish(failure); });
  });
}

void DesktopLink::tell(const std::string& informative) {
  if (!services_.alerts) return;
  AlertContent content;
  content.message = failedTitle;
  content.informative = informative;
  content.style = AlertContent::Style::warning;
  content.buttons = {{"OK"}};
  services_.alerts->show(std::move(content),
                         {.id = std::string("linkNotOpened"), .escape = ModelessAlerts::firstButton}, [](int) {});
}

}  // namespace qel::app
