#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/alert/modeless_alert.h"
#include "app/links/desktop_opener.h"
#include "app/look/desktop_words.h"
#include "core/queue.h"
#include "core/shelf_item.h"
#include "core/text.h"
#include "hostkit/api/host_events.h"
#include "hostkit/api/shelf_access.h"
#include "platform/defaults.h"
#include "platform/notifier.h"
#include "platform/private_folder.h"
#include "platform/workspace.h"

namespace qel::app {

// Tells the user when a picture or a file from a device or another host
// arrives on the shelf: who sent what, and whether it was saved or only
// added to the shelf, with a picture's thumbnail. The notification offers
// to copy the item and, for a saved file, to show it in the file manager; a
// click shows the saved file or opens the clipboard window. Texts are never
// told, and nothing is told while the setting "notifyArrivals" is off.
//
// Everything on the main queue (checked at each call but make() and text())
// but a picture's thumbnail, read on the work queue. Thumbnails are written as files for the
// notification server to read by path, into a folder of this user's own
// that each start empties (the server may read them any time before). That
// folder is opened once without following a link: a link or another user's
// folder in its place is left alone, logged, and the notices go without
// pictures.
class ArrivalNotice final : public HostEvents, public std::enable_shared_from_this<ArrivalNotice> {
 public:
  struct Services {
    tavrin::QueuePtr main;
    // Where a thumbnail is read.
    tavrin::QueuePtr work;
    std::shared_ptr<platform::Defaults> defaults;
    std::shared_ptr<platform::Notifier> notifier;
    std::shared_ptr<api::ShelfAccess> shelf;
    // Optional: without it nothing is revealed and the panel opens instead.
    std::shared_ptr<platform::Workspace> workspace;
    // The thumbnails' folder; none: notifications go without a picture.
    std::optional<std::filesystem::path> thumbnails;
    // Run for "copy" with the item's id (through the shared shelf rows, the
    // one road to the clipboard); empty: nothing is copied.
    std::function<void(const std::string& id)> copy;
    // Opens the clipboard window; empty: nothing opens.
    std::function<void()> openPanel;
    // Where a folder nothing could show is told; none: only the log hears.
    std::shared_ptr<ModelessAlerts> alerts;
    // Where a reveal waits for the file manager or the opener, which may
    // never answer: the run's opener queue. None: on `work`.
    tavrin::QueuePtr opener;
  };

  struct Texts {
    std::string title;
    std::string body;
    bool operator==(const Texts&) const = default;
  };

  // Action keys and titles, as the user sees them.
  static constexpr const char* copyAction = "copy";
  static constexpr const char* revealAction = "reveal";
  static constexpr const char* copyTitle = "コピー";
  static constexpr const char* revealTitle = DesktopWords::showInFolder;

  static std::shared_ptr<ArrivalNotice> make(Services services);

  // Told when neither the file manager nor the desktop's opener showed a
  // saved file's folder.
  static constexpr const char* notShownTitle = "フォルダーを開けませんでした";

  // The title and body for an item of `kind` from `from`: the file's name
  // when there is one, and the folder it was saved in, if any.
  static Texts text(tavrin::ShelfItem::Kind kind, const std::string& from, const std::optional<std::string>& name,
                    const std::optional<std::string>& savedIn);

  // Registers the setting's default, empties the thumbnails' folder of an
  // earlier run and starts hearing responses. Once, at launch.
  void start();

  // An item arrived on the shelf (the kit's event): tells the user, once a
  // picture's thumbnail was read on the work queue.
  void shelfArrival(const tavrin::ShelfItem& item, const std::optional<std::filesystem::path>& saved) override;
  // Posts the notification of an item with its thumbnail, if allowed.
  void show(const tavrin::ShelfItem& item, const std::optional<std::filesystem::path>& saved,
            const std::optional<tavrin::Bytes>& thumb);
  // The user's answer to one of the notifications.
  void respond(const platform::NotificationResponse& response);

 private:
  explicit ArrivalNotice(Services services);
  bool enabled() const;
  std::optional<std::filesystem::path> writeThumbnail(const tavrin::Bytes& thumb) const;
  void reveal(const std::filesystem::path& file);
  void tellNotShown(const std::filesystem::path& file);
  void openPanel();

  Services services_;
  // Reveals, one at a time per file however often it is asked.
  std::shared_ptr<DesktopOpener> opener_;
  // The thumbnails' folder as start() found it; none: no pictures.
  std::shared_ptr<platform::PrivateFolder> thumbFolder_;
};

}  // namespace qel::app
