#include "app/look/desktop_words.h"
#include "app/shelf_window/shelf_panel_model.h"
#include "core/connection_target.h"
#include "core/localized.h"
#include "core/text.h"

namespace qel::app {

using tavrin::localized;
using tavrin::ShelfItem;

namespace {

constexpr std::string_view fetching = "受け取っています…";
constexpr std::string_view notReceived = "受け取れませんでした";
constexpr std::string_view notCopied = "コピーできませんでした";
constexpr auto openedInApp = joined(DesktopWords::linkApp, " で開きました");
constexpr std::string_view linkCopiedText = "リンクをコピーしました（2 分で消えます）";

}  // namespace

bool ShelfPanelModel::put(const ShelfItem& item, bool toPhone, std::function<void()> done) {
  auto& shelf = *services_.shelf;
  switch (item.kind) {
    case ShelfItem::Kind::text: {
      const auto text = shelf.text(item.id);
      if (!text) return false;
      if (item.connection) {
        // A connection link is used once, never sent, never kept: copied
        // concealed and taken off the shelf.
        if (!copyConcealed(*text)) return false;
        shelf.remove(item.id);
      } else if (!shelf.copyText(*text, toPhone, true, item.secret.value_or(false))) {
        return false;
      }
      break;
    }
    case ShelfItem::Kind::image: {
      const auto picture = shelf.picture(item.id);
      if (!picture || !shelf.copyPicture(*picture, toPhone, true)) return false;
      break;
    }
    case ShelfItem::Kind::file:
      if (!shelf.file(item.id)) return false;
      putFile(item, std::move(done));
      return true;
  }
  if (done) done();
  return true;
}

void ShelfPanelModel::putFile(const ShelfItem& item, std::function<void()> done) {
  // A file goes on the clipboard as a saved copy, never as the shelf's own
  // content file; saving may copy a large file, so it runs on the file queue.
  services_.fileQueue->post([self = shared_from_this(), id = item.id, done = std::move(done)]() mutable {
    auto saved = self->services_.shelf->savedCopy(id);
    self->services_.main->post([weak = self->weak_from_this(), saved = std::move(saved), done = std::move(done)] {
      auto model = weak.lock();
      if (!model) return;
      if (!saved || !model->services_.shelf->copyFile(*saved)) return model->report(notCopied);
      if (done) done();
    });
  });
}

bool ShelfPanelModel::put(const ShelfRow& row, std::function<void()> done) {
  return putRow(row, std::move(done), std::make_shared<Attempt>());
}

bool ShelfPanelModel::putRow(const ShelfRow& row, std::function<void()> done, std::shared_ptr<Attempt> attempt) {
  if (!row.peer) return put(row.item, true, std::move(done));
  auto& peers = services_.peers;
  if (!row.live || !peers) return false;
  // Reports a failed fetch: the status while the model exists, the beep in
  // any case (a file's) or only while it exists (a text's or picture's).
  auto failed = [weak = weak_from_this(), beep = services_.beep, attempt](bool beepWhenGone) {
    attempt->ended = true;
    if (auto model = weak.lock()) return model->report(notReceived);
    if (beepWhenGone && beep) beep();
  };
  auto finished = [attempt, done = std::move(done)] {
    attempt->ended = true;
    if (done) done();
  };
  if (row.item.kind == ShelfItem::Kind::file) {
    peers->fetchFile(row.item, *row.peer, services_.shelf->saveFolder(),
                     [weak = weak_from_this(), failed, finished](std::optional<std::filesystem::path> file) {
                       auto model = weak.lock();
                       if (model && file && model->services_.shelf->copyFile(*file)) return finished();
                       failed(true);
                     });
    return true;
  }
  // Fetched content goes on to the device but is not kept on this shelf.
  peers->fetch(row.item.id, *row.peer,
               [weak = weak_from_this(), failed, finished,
                secret = row.item.secret.value_or(false)](std::optional<tavrin::client::ShelfContent> content) {
                 auto model = weak.lock();
                 if (!model) return;
                 auto& shelf = *model->services_.shelf;
                 bool written = false;
                 if (content && content->asImage())
                   written = shelf.copyPicture({content->asImage()->bytes, content->asImage()->format}, true, false);
                 else if (content && content->asText())
                   written = shelf.copyText(content->asText()->text, true, false, secret);
                 if (!written) return failed(false);
                 finished();
               });
  return true;
}

void ShelfPanelModel::copy(const ShelfRow& row) {
  if (!row.live) return;
  if (row.item.connection) return useConnection(row);
  if (pasteMode) return paste(row);
  auto attempt = std::make_shared<Attempt>();
  const bool started = putRow(
      row,
      [weak = weak_from_this(), row] {
        if (auto model = weak.lock()) model->copiedDone(row);
      },
      attempt);
  if (!started || !row.peer || attempt->ended) return;
  setStatus(localized(fetching));
}

void ShelfPanelModel::copiedDone(const ShelfRow& row) {
  // Only this copy's own waiting text goes; any other stays.
  if (status == localized(fetching)) status.clear();
  const auto id = row.id();
  copied = id;
  publish();
  services_.main->postAfter(flashSeconds, [weak = weak_from_this(), id] {
    auto model = weak.lock();
    if (!model || model->copied != id) return;
    model->copied.reset();
    model->publish();
  });
}

void ShelfPanelModel::useConnection(const ShelfRow& row) {
  if (!row.live) return;
  fetchText(row, [weak = weak_from_this(), row](std::optional<std::string> text) {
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
    model->linkApp(link, [weak, row, link](std::optional<std::string> program) {
      auto model = weak.lock();
      if (!model) return;
      if (program && model->services_.workspace->open(link))
        model->setStatus(localized(openedInApp));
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
  if (!row.peer) services_.shelf->remove(row.item.id);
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

void ShelfPanelModel::toggleReveal(const ShelfRow& row) {
  const auto id = row.id();
  // Hiding needs nothing from anyone, live or not.
  if (revealed.erase(id)) return publish();
  if (!row.live) return;
  fetchText(row, [weak = weak_from_this(), id](std::optional<std::string> text) {
    auto model = weak.lock();
    if (!model) return;
    if (!text) return model->report(notReceived);
    model->revealed[id] = std::move(*text);
    model->publish();
  });
}

void ShelfPanelModel::fetchText(const ShelfRow& row, std::function<void(std::optional<std::string>)> then) {
  if (!row.peer) return then(services_.shelf->text(row.item.id));
  if (!services_.peers) return then(std::nullopt);
  services_.peers->fetch(row.item.id, *row.peer,
                         [then = std::move(then)](std::optional<tavrin::client::ShelfContent> content) {
                           const auto* text = content ? content->asText() : nullptr;
                           then(text ? std::optional(text->text) : std::nullopt);
                         });
}

bool ShelfPanelModel::copyConcealed(const std::string& text) {
  const auto& pasteboard = services_.pasteboard;
  if (!pasteboard) return false;
  pasteboard->clear();
  pasteboard->setString(text);
  pasteboard->setData(std::string(platform::Pasteboard::concealed), {});
  pasteboard->setData(std::string(transientType), {});
  const auto count = pasteboard->changeCount();
  // The clipboard is cleared even when the window's model is gone by then;
  // a newer copy is left alone.
  services_.main->postAfter(concealedSeconds, [pasteboard, count] {
    if (pasteboard->changeCount() == count) pasteboard->clear();
  });
  return true;
}

}  // namespace qel::app
