#include "app/notices/arrival_notice.h"

#include <system_error>

#include "app/shelf_view/shelf_row_texts.h"

#include "core/log.h"
#include "core/queue_check.h"
#include "core/unicode.h"
#include "core/uuid.h"
#include "hostkit/api/settings_catalogue.h"

namespace qel::app {

using tavrin::Log;
using tavrin::ShelfItem;

namespace {

std::optional<std::string> textValue(const platform::NotificationResponse& response, const char* key) {
  const auto found = response.userInfo.find(key);
  if (found == response.userInfo.end()) return std::nullopt;
  const auto* text = std::get_if<std::string>(&found->second);
  return text ? std::optional(*text) : std::nullopt;
}

}  // namespace

std::shared_ptr<ArrivalNotice> ArrivalNotice::make(Services services) {
  return std::shared_ptr<ArrivalNotice>(new ArrivalNotice(std::move(services)));
}

ArrivalNotice::ArrivalNotice(Services services)
    : services_(std::move(services)),
      opener_(DesktopOpener::make(
          {services_.main, services_.opener ? services_.opener : services_.work, services_.workspace})) {}

ArrivalNotice::Texts ArrivalNotice::text(ShelfItem::Kind kind, const std::string& from,
                                         const std::optional<std::string>& name,
                                         const std::optional<std::string>& savedIn) {
  Texts texts;
  // The sender names itself: nothing in its name may break the title's line
  // or turn the text around it.
  texts.title = tavrin::unicode::shownName(from) +
                (kind == ShelfItem::Kind::image ? " から写真が届きました" : " からファイルが届きました");
  const std::string status = savedIn ? *savedIn + "に保存しました" : "クリップボードに追加しました";
  texts.body = kind == ShelfItem::Kind::file && name ? *name + "\n" + status : status;
  return texts;
}

bool ArrivalNotice::enabled() const { return settings::notifyArrivals.read(services_.defaults.get()); }

void ArrivalNotice::start() {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  settings::notifyArrivals.registerDefault(services_.defaults.get());
  if (const auto& folder = services_.thumbnails) {
    auto opened = platform::PrivateFolder::open(*folder);
    if (auto* error = std::get_if<std::string>(&opened)) {
      Log::info("notices: thumbnail folder not used: " + *error);
    } else {
      thumbFolder_ = std::get<std::shared_ptr<platform::PrivateFolder>>(std::move(opened));
      // What an earlier run wrote was read by now, or never will be.
      thumbFolder_->removeFiles([](const std::string&) { return true; });
    }
  }
  services_.notifier->setOnResponse([weak = weak_from_this()](const platform::NotificationResponse& response) {
    if (auto self = weak.lock()) self->respond(response);
  });
}

void ArrivalNotice::shelfArrival(const ShelfItem& item, const std::optional<std::filesystem::path>& saved) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  if (!enabled()) return;
  // A large picture's thumbnail may take a while to read or make: off the
  // main queue, and the notice is shown back there.
  services_.work->post([weak = weak_from_this(), main = services_.main, shelf = services_.shelf, item, saved] {
    std::optional<tavrin::Bytes> thumb;
    if (item.kind == ShelfItem::Kind::image && shelf) thumb = shelf->thumbnail(item.id);
    main->post([weak, item, saved, thumb = std::move(thumb)] {
      if (auto self = weak.lock()) self->show(item, saved, thumb);
    });
  });
}

void ArrivalNotice::show(const ShelfItem& item, const std::optional<std::filesystem::path>& saved,
                         const std::optional<tavrin::Bytes>& thumb) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  // Read again: the thumbnail may have taken a while.
  if (!enabled() || item.kind == ShelfItem::Kind::text) return;
  std::optional<std::string> folder;
  // Named as the windows name it: the downloads folder by the settings'
  // name, whatever it is called on disk.
  if (saved)
    folder = ShelfRowTexts::folderName(saved->parent_path(),
                                       services_.shelf ? services_.shelf->downloadsFolder() : std::filesystem::path(),
                                       services_.workspace.get());
  const auto texts = text(item.kind, item.from, item.name, folder);
  platform::NotificationRequest request;
  request.identifier = item.id;
  request.title = texts.title;
  request.body = texts.body;
  request.userInfo["id"] = item.id;
  if (saved) {
    request.actions.push_back({revealAction, revealTitle});
    request.userInfo["path"] = saved->string();
  }
  request.actions.push_back({copyAction, copyTitle});
  if (thumb) request.image = writeThumbnail(*thumb);
  // The notifier keeps the answer until it comes, which at the stop it may
  // not: held weakly, so that a question still asked then does not keep
  // the notifier.
  std::weak_ptr<platform::Notifier> weakNotifier = services_.notifier;
  services_.notifier->canShow([weakNotifier, request = std::move(request)](bool allowed) {
    auto notifier = weakNotifier.lock();
    // Not allowed: dropped without a word, as the user chose.
    if (!allowed || !notifier) return;
    notifier->post(request, [](const std::optional<std::string>& error) {
      if (error) Log::info("arrival notice not shown: " + *error);
    });
  });
}

std::optional<std::filesystem::path> ArrivalNotice::writeThumbnail(const tavrin::Bytes& thumb) const {
  const auto id = tavrin::Uuid::random();
  if (!thumbFolder_ || !id) return std::nullopt;
  const std::string name = "tavrin-notice-" + id->text() + ".jpg";
  // Whole or not at all: the server may read it the moment it is named.
  const auto failed =
      thumbFolder_->writeFile(name, std::string_view(reinterpret_cast<const char*>(thumb.data()), thumb.size()), 0600);
  if (failed.empty()) return thumbFolder_->path() / name;
  return std::nullopt;
}

void ArrivalNotice::respond(const platform::NotificationResponse& response) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  const auto id = textValue(response, "id");
  const auto path = textValue(response, "path");
  if (response.action == copyAction) {
    if (id && services_.copy) services_.copy(*id);
  } else if (response.action == revealAction) {
    if (path) reveal(*path);
  } else if (response.action == platform::NotificationResponse::defaultAction) {
    if (path) {
      reveal(*path);
    } else {
      openPanel();
    }
  }
}

void ArrivalNotice::openPanel() {
  if (services_.openPanel) services_.openPanel();
}

void ArrivalNotice::reveal(const std::filesystem::path& file) {
  std::error_code error;
  if (!services_.workspace || !std::filesystem::exists(file, error)) {
    openPanel();
    return;
  }
  // The file manager may take its time to answer, and an opener may never
  // end: waited for on the opener's own queue, one reveal per file at a time.
  opener_->reveal(file, [weak = weak_from_this(), file](DesktopOpener::Outcome outcome) {
    if (outcome == DesktopOpener::Outcome::taken || outcome == DesktopOpener::Outcome::busy) return;
    tavrin::Log::info("notices: nothing showed a saved file's folder");
    if (auto notice = weak.lock()) notice->tellNotShown(file);
  });
}

void ArrivalNotice::tellNotShown(const std::filesystem::path& file) {
  if (!services_.alerts) return;
  AlertContent content;
  content.message = notShownTitle;
  content.informative = file.parent_path().string();
  content.style = AlertContent::Style::warning;
  content.buttons = {{"OK"}};
  services_.alerts->show(std::move(content),
                         {.id = std::string("folderNotShown"), .escape = ModelessAlerts::firstButton}, [](int) {});
}

}  // namespace qel::app
