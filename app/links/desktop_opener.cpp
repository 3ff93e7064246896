#include "app/links/desktop_opener.h"

#include "core/log.h"
#include "core/queue_check.h"

namespace qel::app {

std::shared_ptr<DesktopOpener> DesktopOpener::make(Services services) {
  return std::shared_ptr<DesktopOpener>(new DesktopOpener(std::move(services)));
}

void DesktopOpener::open(const std::string& url, std::function<void(Outcome)> done) {
  ask(
      "open " + url,
      [url](platform::Workspace& workspace) {
        switch (workspace.open(url)) {
          case platform::Workspace::Opened::taken:
            return Outcome::taken;
          case platform::Workspace::Opened::noProgram:
            return Outcome::noProgram;
          case platform::Workspace::Opened::browserFailed:
            return Outcome::browserFailed;
          case platform::Workspace::Opened::failed:
            break;
        }
        return Outcome::failed;
      },
      std::move(done));
}

void DesktopOpener::reveal(const std::filesystem::path& file, std::function<void(Outcome)> done) {
  ask(
      "reveal " + file.string(),
      [file](platform::Workspace& workspace) { return workspace.reveal(file) ? Outcome::taken : Outcome::failed; },
      std::move(done));
}

void DesktopOpener::ask(const std::string& key, Job job, std::function<void(Outcome)> done) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  if (const auto found = waiting_.find(key); found != waiting_.end()) {
    if (done) found->second.push_back(std::move(done));
    return;
  }
  if (!services_.workspace || !services_.queue || waiting_.size() >= maxWaiting) {
    if (services_.workspace && services_.queue) tavrin::Log::info("links: the desktop's opener is busy; not asked");
    if (done) done(services_.workspace && services_.queue ? Outcome::busy : Outcome::failed);
    return;
  }
  auto& callers = waiting_[key];
  if (done) callers.push_back(std::move(done));
  services_.queue->post(
      [workspace = services_.workspace, main = services_.main, weak = weak_from_this(), key, job = std::move(job)] {
        const auto outcome = job(*workspace);
        main->post([weak, key, outcome] {
          if (auto self = weak.lock()) self->finish(key, outcome);
        });
      });
}

void DesktopOpener::finish(const std::string& key, Outcome outcome) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  const auto found = waiting_.find(key);
  if (found == waiting_.end()) return;
  auto callers = std::move(found->second);
  waiting_.erase(found);
  for (auto& done : callers) done(outcome);
}

}  // namespace qel::app
