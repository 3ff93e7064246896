#include "app/look/desktop_words.h"
#include "app/shelf_window/shelf_panel_model.h"
#include "core/connection_target.h"
#include "core/localized.h"
#include "core/queue_check.h"
#include "core/text.h"

namespace qel::app {

using tavrin::localized;
using tavrin::ShelfItem;

namespace {

constexpr std::string_view fetching = "受け取っています…";
constexpr std::string_view notReceived = "受け取れませんでした";
constexpr std::string_view notCopied = "コピーできませんでした";
// The desktop hands the link to whichever program holds its kind: the
// text says so, not which program that is.
constexpr std::string_view handedToApp = "リンクを開くアプリに渡しました";
constexpr std::string_view linkCopiedText = "リンクをコピーしました（2 分で消えます）";

}  // namespace

bool ShelfPanelModel::put(const ShelfItem& item, bool toPhone, std::function<void()> done) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  return rows_->put(item, toPhone, std::move(done));
}

bool ShelfPanelModel::put(const ShelfRow& row, std::function<void()> done) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  return rows_->put(row, std::move(done));
}

void ShelfPanelModel::copy(const ShelfRow& row) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  if (!row.live) return;
  if (row.item.connection) return useConnection(row);
  if (pasteMode_) {
    if (services_.shell.paste) services_.shell.paste(row);
    return;
  }
  auto attempt = std::make_shared<ShelfRows::Attempt>();
  const bool started = rows_->put(
      row,
      [weak = weak_from_this(), row] {
        if (auto model = weak.lock()) model->copiedDone(row);
      },
      attempt);
  if (!started || !row.peer || attempt->ended) return;
  setStatus(localized(fetching));
}

void ShelfPanelModel::copyAsked() {
  if (status_ == localized(fetching)) setStatus({});
}

void ShelfPanelModel::copiedDone(const ShelfRow& row) {
  // Only this copy's own waiting text goes; any other stays.
  if (status_ == localized(fetching)) status_.clear();
  const auto id = row.id();
  copied_ = id;
  publish();
  services_.main->postAfter(flashSeconds, [weak = weak_from_this(), id] {
    auto model = weak.lock();
    if (!model || model->copied_ != id) return;
    model->copied_.reset();
    model->publish();
  });
}

void ShelfPanelModel::useConnection(const ShelfRow& row) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  if (!row.live) return;
  rows_->fetchText(row, [weak = weak_from_this(), row](std::optional<std::string> text) {
    auto model = weak.lock();
    if (!model) return;
    const auto link = tavrin::text::trim(text.value_or(""));
    if (link.empty()) return model->report(notReceived);
    // Only a connection link is handed to a program, and only to one that
    // is not this application; any other text, from this shelf or another
    // host's, is copied and never opened.
    if (!tavrin::ConnectionTarget::parse(link)) {
      model->linkCopied(link);
      return model->usedUp(row);
    }
    model->handToApp(link, [weak, row, link](bool handed) {
      auto model = weak.lock();
      if (!model) return;
      if (handed)
        model->setStatus(localized(handedToApp));
      else
        model->linkCopied(link);
      model->usedUp(row);
    });
  });
}

void ShelfPanelModel::linkCopied(const std::string& link) {
  if (copyConcealed(link))
    setStatus(localized(linkCopiedText));
  else
    report(notCopied);
}

void ShelfPanelModel::usedUp(const ShelfRow& row) {
  // Only this machine's link is used up; another host keeps its own.
  if (!row.peer) shelf()->remove(row.item.id);
}

void ShelfPanelModel::linkApp(const std::string& url, std::function<void(std::optional<std::string>)> then) {
  auto workspace = services_.workspace;
  if (!workspace) {
    services_.main->post([then = std::move(then)] { then(std::nullopt); });
    return;
  }
  // The desktop's answer may take a helper program's time: never asked on
  // the main queue.
  services_.fileQueue->post([workspace, main = services_.main, weak = weak_from_this(), url, then = std::move(then)] {
    auto program = workspace->linkApplication(url);
    main->post([weak, program = std::move(program), then] {
      if (weak.lock()) then(program);
    });
  });
}

void ShelfPanelModel::handToApp(const std::string& url, std::function<void(bool handed)> then) {
  auto workspace = services_.workspace;
  if (!workspace) {
    services_.main->post([then = std::move(then)] { then(false); });
    return;
  }
  // Both the desktop's answer and the opener's status take a helper
  // program's time: never waited for on the main queue.
  services_.fileQueue->post([workspace, main = services_.main, weak = weak_from_this(), url, then = std::move(then)] {
    const bool handed = workspace->linkApplication(url) && workspace->open(url) == platform::Workspace::Opened::taken;
    main->post([weak, handed, then] {
      if (weak.lock()) then(handed);
    });
  });
}

void ShelfPanelModel::toggleReveal(const ShelfRow& row) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  const auto id = row.id();
  // Hiding needs nothing from anyone, live or not.
  if (revealed_.erase(id)) return publish();
  if (!row.live) return;
  rows_->fetchText(row, [weak = weak_from_this(), id](std::optional<std::string> text) {
    auto model = weak.lock();
    if (!model) return;
    if (!text) return model->report(notReceived);
    model->revealed_[id] = std::move(*text);
    model->publish();
  });
}

bool ShelfPanelModel::copyConcealed(const std::string& text) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  return rows_->copyConcealed(text);
}

// --- The window's requests of the application --------------------------------

void ShelfPanelModel::showDetail(const ShelfItem& item) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  if (services_.shell.showDetail) services_.shell.showDetail(item);
}

void ShelfPanelModel::showMenu() {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  if (services_.shell.showMenu) services_.shell.showMenu();
}

void ShelfPanelModel::clearUnpinned() {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  if (services_.shell.clearUnpinned) services_.shell.clearUnpinned();
}

void ShelfPanelModel::askWhereToSave(const ShelfItem& item) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  if (!services_.shell.askWhereToSave) return;
  services_.shell.askWhereToSave(item, [weak = weak_from_this(), item](const std::filesystem::path& to) {
    if (auto model = weak.lock()) model->save(item, to);
  });
}

void ShelfPanelModel::goBack() {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  if (services_.shell.goBack) services_.shell.goBack();
}

}  // namespace qel::app
