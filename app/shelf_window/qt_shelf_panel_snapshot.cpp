#include "app/shelf_window/qt_shelf_panel_snapshot.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <numbers>

#include "app/connect/qt_connect_view.h"
#include "app/look/qt_look.h"
#include "app/settings/qt_link_settings_view.h"
#include "app/settings/qt_link_settings_window.h"
#include "app/settings/qt_settings_palette.h"
#include "app/shelf_window/qt_shelf_detail_view.h"
#include "app/shelf_window/qt_shelf_panel_view.h"
#include "core/asio_queue.h"
#include "core/localized.h"
#include "core/log.h"
#include "core/uuid.h"
#include "hostkit/api/sample_shelf.h"
#include "platform/overlay_defaults.h"
#include "platform/private_pasteboard.h"
#include "platform/qt/qt_main_queue.h"

namespace qel::app {

namespace fs = std::filesystem;
using tavrin::localized;

namespace {

constexpr const char* machine = "Studio-PC";
constexpr const char* phone = "iPhone";

std::string newUUID() {
  const auto uuid = tavrin::Uuid::random();
  return uuid ? uuid->text() : std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

// Runs Qt's loop until `done` holds or `seconds` pass.
void spin(
    double seconds, const std::function<bool()>& done = [] { return false; }) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < seconds * 1000)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}

// A file of `size` copies of `byte` in `folder`, or nothing.
std::optional<fs::path> sampleFile(const fs::path& folder, const char* extension, size_t size, char byte) {
  const auto path = folder / ("tavrin-snapshot-" + newUUID() + extension);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string block(1 << 16, byte);
  for (size_t left = size; out && left > 0;) {
    const size_t now = std::min(left, block.size());
    out.write(block.data(), static_cast<std::streamsize>(now));
    left -= now;
  }
  out.close();
  if (!out) {
    std::error_code ignored;
    fs::remove(path, ignored);
    return std::nullopt;
  }
  return path;
}

// The window's operations as a picture needs them: what its rows read.
ShelfPanelActions pictureActions(const std::shared_ptr<ShelfPanelModel>& model) {
  ShelfPanelActions actions;
  std::weak_ptr<ShelfPanelModel> weak = model;
  actions.fileType = [weak](const tavrin::ShelfItem& item) {
    auto held = weak.lock();
    return held ? held->icon(item) : std::string();
  };
  actions.wantThumb = [weak](const ShelfRow& row) {
    if (auto held = weak.lock()) held->wantThumb(row);
  };
  actions.remaining = [weak](const tavrin::ShelfItem& item) {
    auto held = weak.lock();
    return held ? held->remaining(item) : std::string();
  };
  actions.saveFolderName = [weak] {
    auto held = weak.lock();
    return held && held->shelf() ? held->folderName(held->shelf()->saveFolder()) : std::string();
  };
  actions.asksEachTime = [weak] {
    auto held = weak.lock();
    return held && held->shelf() && held->shelf()->choices().asksEachTime;
  };
  return actions;
}

QString pathText(const fs::path& path) { return QString::fromStdString(path.string()); }

}  // namespace

std::optional<tavrin::Bytes> ShelfPanelSnapshot::samplePicture() {
  constexpr int width = 800;
  constexpr int height = 500;
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return std::nullopt;
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // 30° up from the horizontal: in top-down coordinates the end lies above.
    const double angle = 30 * std::numbers::pi / 180;
    const QPointF centre(width / 2.0, height / 2.0);
    const QPointF along(std::cos(angle), -std::sin(angle));
    const double reach = width / 2.0 * std::cos(angle) + height / 2.0 * std::sin(angle);
    QLinearGradient gradient(centre - along * reach, centre + along * reach);
    gradient.setColorAt(0, QColor(48, 176, 199));
    gradient.setColorAt(1, QColor(88, 86, 214));
    painter.fillRect(image.rect(), gradient);
    // At x 80, y 80 from the bottom left: 240 from the top.
    QPainterPath card;
    card.addRoundedRect(QRectF(80, height - 80 - 180, 300, 180), 18, 18);
    painter.fillPath(card, QColor(255, 255, 255, qRound(0.85 * 255)));
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return std::nullopt;
  return tavrin::Bytes(bytes.begin(), bytes.end());
}

namespace {

// A login item that is on and changes nothing.
class SampleLoginItem final : public platform::LoginItem {
 public:
  bool enabled() const override { return true; }
  std::optional<std::string> setEnabled(bool) override { return std::nullopt; }
};

}  // namespace

std::shared_ptr<LinkSettingsModel> ShelfPanelSnapshot::sampleSettings(tavrin::QueuePtr main) {
  // No stored setting is read (each shows its value when absent) nor the
  // open page written.
  SettingsPageModels pages;
  pages.general = GeneralPage::make({main, nullptr, std::make_shared<SampleLoginItem>()});
  pages.permissions = PermissionsPage::make({main, [] { return true; }, [] { return false; }, {}, {}, {}});
  return LinkSettingsModel::make(main, nullptr, pages);
}

void ShelfPanelSnapshot::fill(api::ShelfAccess& shelf, SampleClock& clock, const fs::path& temporary) {
  const double start = clock.now();
  auto at = [&](double offset) { clock.set(start + offset); };
  at(0);
  shelf.putText(localized("会議室は 3F の B です。15:00 から。"), phone, "phone");
  at(244800);
  shelf.putText("https://example.com/notes/123", machine, "mac");
  at(255600);
  shelf.putText("func copy(_ item: ShelfItem) {\n    clipboard.setFromShelf(item)\n}", machine, "mac");
  at(258900);
  shelf.putText(localized("東京都千代田区丸の内 1-2-3"), phone, "phone");
  if (const auto picture = samplePicture()) {
    at(259180);
    shelf.putPicture(*picture, machine, "mac");
  }
  if (const auto pdf = sampleFile(temporary, ".pdf", 2480000, 0x25)) {
    at(259190);
    shelf.putFile(*pdf, localized("見積書_2026-11.pdf"), phone, "phone", true);
  }
  if (const auto zip = sampleFile(temporary, ".zip", 14200000, 0x50)) {
    at(72000);
    if (const auto item = shelf.putFile(*zip, "写真まとめ.zip", machine, "mac", true)) shelf.saveToFolder(item->id);
  }
  for (const auto& item : shelf.rows())
    if (item.preview.starts_with("https://")) {
      shelf.pin(item.id, true);
      break;
    }
  at(259192);
  shelf.putByHand("Kx7#mQ2v!Lp9wR4tZs8", machine, true);
  at(259185);
  shelf.putConnection(ShelfPanelSnapshot::sampleLink() + "&n=Studio-PC", machine, machine,
                      api::ShelfAccess::thisMacKind, 120);
  at(span);
}

int ShelfPanelSnapshot::run(Setup setup) {
  // The window's side and the settings page change as the pictures are
  // drawn: they start from the user's but never reach the user's file.
  const auto defaults = std::make_shared<platform::OverlayDefaults>(setup.defaults);
  auto main = tavrin::QtMainQueue::make("main");
  auto pool = std::make_shared<tavrin::ThreadPool>(2);
  const auto worker = tavrin::AsioQueue::make(pool, "tavrin.snapshot.worker");
  auto clock = std::make_shared<SampleClock>(std::floor(tavrin::SystemClock().now()) - span);
  const fs::path folder = setup.temporary / (folderPrefix + newUUID());
  {
    auto shelf = api::SampleShelf::make({folder, folder / "Downloads", clock, main, worker, setup.codec,
                                         std::make_shared<platform::PrivatePasteboard>("tavrin.snapshot")});
    fill(*shelf, *clock, setup.temporary);

    ShelfRows::Services shared;
    shared.main = main;
    shared.thumbQueue = tavrin::AsioQueue::make(pool, ShelfRows::thumbQueueLabel);
    shared.fileQueue = tavrin::AsioQueue::make(pool, ShelfRows::fileQueueLabel);
    shared.pictureQueue = tavrin::AsioQueue::make(pool, ShelfRows::pictureQueueLabel);
    shared.clock = clock;
    shared.shelf = shelf;
    shared.codec = setup.codec;
    auto rows = ShelfRows::make(std::move(shared));
    ShelfPanelModel::Services services;
    services.main = main;
    services.fileQueue = tavrin::AsioQueue::make(pool, ShelfRows::fileQueueLabel);
    services.clock = clock;
    services.rows = rows;
    services.settings = defaults;
    auto model = ShelfPanelModel::make(std::move(services));
    model->setStatus(localized(status));
    size_t pictures = 0;
    for (const auto& row : model->rows()) {
      model->wantThumb(row);
      if (row.item.kind == tavrin::ShelfItem::Kind::image) ++pictures;
    }
    // The thumbnails come back on the main queue.
    spin(1, [&] { return model->thumbs().size() >= pictures; });

    std::error_code ignored;
    fs::create_directories(setup.output, ignored);
    auto drew = [&](const std::string& file) {
      if (setup.drew) setup.drew(file, *model);
    };
    // Each picture in light, in dark, in dark after the desktop turned
    // from light while the window was open ("switched-dark"), and in the
    // desktop's own light and dark palettes as its theme gives them to the
    // whole application, the placeholder colour left at the light default
    // ("desktop-light", "desktop-dark").
    struct Pass {
      Appearance appearance;
      bool switched;
      std::string word;
      bool desktop = false;
    };
    const Pass passes[] = {{Appearance::light, false, "light"},
                           {Appearance::dark, false, "dark"},
                           {Appearance::dark, true, "switched-dark"},
                           {Appearance::light, false, "desktop-light", true},
                           {Appearance::dark, false, "desktop-dark", true}};
    const QPalette before = QApplication::palette();
    for (const auto& pass : passes) {
      const Appearance appearance = pass.appearance;
      const bool switched = pass.switched;
      const std::string& word = pass.word;
      const bool dark = appearance == Appearance::dark;
      const bool desktop = pass.desktop;
      QApplication::setPalette(desktop ? desktopPalette(appearance) : before);
      // Laid out and shown in light first when the pass turns it; with the
      // desktop's palette, in the palette every widget inherits.
      auto open = [&](QWidget& view, QSize size) {
        if (desktop) {
          view.resize(size);
          view.setAttribute(Qt::WA_DontShowOnScreen, true);
          view.show();
          QCoreApplication::sendPostedEvents();
          return;
        }
        if (switched) renderWidget(view, size, Appearance::light);
        renderWidget(view, size, appearance);
      };
      auto picture = [&](QWidget& view, QSize size, const std::string& file) {
        if (desktop) {
          // At the size of the other passes' pictures, on the window's ground.
          QImage image(size, QImage::Format_ARGB32_Premultiplied);
          image.fill(view.palette().color(QPalette::Window));
          view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
          image.save(pathText(setup.output / file), "PNG");
        } else {
          renderToPng(view, size, appearance, pathText(setup.output / file));
        }
      };
      // The settings window's own palettes, or the desktop's.
      auto settingsIn = [&](QWidget& view, bool darkOne) {
        if (!desktop) view.setPalette(settingsPalette(darkOne));
      };
      for (const auto side : {ShelfPanelModel::Side::clipboard, ShelfPanelModel::Side::files}) {
        model->setSide(side);
        QtShelfPanelView view(model, pictureActions(model));
        const std::string file =
            std::string(side == ShelfPanelModel::Side::files ? "panel-files-" : "panel-") + word + ".png";
        open(view, QtShelfPanelView::idealSize);
        spin(0.05);
        picture(view, QtShelfPanelView::idealSize, file);
        drew(file);
      }
      model->setSide(ShelfPanelModel::Side::clipboard);

      for (const auto& item : model->items()) {
        if (item.kind != tavrin::ShelfItem::Kind::text || item.preview.find("func") == std::string::npos) continue;
        auto detail = ShelfDetail::make({rows, model, item.id, main, worker, &QtShownPicture::decode, {}});
        QtShelfDetailView view(detail);
        const QSize size(ShelfDetailWindow::width, ShelfDetailWindow::height);
        // Shown once, so that it reads its text, then drawn.
        open(view, size);
        spin(1, [&] { return detail->text().has_value(); });
        const std::string file = "detail-" + word + ".png";
        picture(view, size, file);
        drew(file);
        break;
      }

      // The item window of each other kind, with its own buttons and facts.
      // A secret (a password, a connection link) opens none: its content is
      // never shown.
      using Item = tavrin::ShelfItem;
      const std::pair<const char*, std::function<bool(const Item&)>> kinds[] = {
          {"file", [](const Item& item) { return item.kind == Item::Kind::file; }},
          {"picture", [](const Item& item) { return item.kind == Item::Kind::image; }},
          {"link", [](const Item& item) { return item.preview.starts_with("https://"); }},
      };
      for (const auto& [kind, matches] : kinds) {
        const auto found = std::find_if(model->items().begin(), model->items().end(), matches);
        if (found == model->items().end()) continue;
        auto detail = ShelfDetail::make({rows, model, found->id, main, worker, &QtShownPicture::decode, {}});
        QtShelfDetailView view(detail);
        const QSize size(ShelfDetailWindow::width, ShelfDetailWindow::height);
        open(view, size);
        spin(1, [&] { return found->kind == Item::Kind::file || detail->text() || detail->picture(); });
        const std::string file = std::string("detail-") + kind + "-" + word + ".png";
        picture(view, size, file);
        drew(file);
      }

      auto settings = sampleSettings(main);
      settings->setShowsTesting(true);
      settings->reload();
      const SettingsBuildFacts build{false, {}};
      for (const auto& page : linkSettingsPages()) {
        settings->setPage(page.page);
        LinkSettingsView view({settings, main, build});
        settingsIn(view, dark && !switched);
        view.resize(700, 520);
        view.setAttribute(Qt::WA_DontShowOnScreen, true);
        view.show();
        QCoreApplication::sendPostedEvents();
        if (switched) {
          settingsIn(view, true);
          QCoreApplication::sendPostedEvents();
        }
        // As a person sees it: the active window, its page chosen in the
        // selection colour.
        QApplication::setActiveWindow(&view);
        renderToPng(view, pathText(setup.output / ("settings-" + std::string(page.raw) + "-" + word + ".png")));
      }
      settings->setPage(LinkSettingsPage::clipboard);
      {
        auto window = LinkSettingsWindow::make({settings, main, build});
        settingsIn(window->widget(), dark && !switched);
        window->widget().setAttribute(Qt::WA_DontShowOnScreen, true);
        window->widget().move(-3000, -3000);
        window->widget().show();
        spin(0.1);
        if (switched) {
          settingsIn(window->widget(), true);
          spin(0.05);
        }
        QApplication::setActiveWindow(&window->widget());
        renderToPng(window->widget(), pathText(setup.output / ("settings-window-" + word + ".png")));
      }
      settings->setPage(LinkSettingsPage::general);

      if (const auto code = ConnectView::qrImage(sampleLink())) {
        ConnectView view(*code, [] {});
        open(view, QSize(320, 400));
        picture(view, QSize(320, 400), "connect-" + word + ".png");
      }
    }
    QApplication::setPalette(before);
    // Whatever the views left to be deleted goes with them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  pool->stop();
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return 0;
}

}  // namespace qel::app
