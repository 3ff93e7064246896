// Content entering this machine's shelf by hand (the clipboard, dropped
// files) and leaving it (saving, the file manager, dragging out), file-type
// icons and thumbnails asked once per row.
#include <system_error>

#include "app/shelf_window/dropped_files.h"
#include "app/shelf_window/shelf_panel_model.h"
#include "core/clipboard_policy.h"
#include "core/connection_target.h"
#include "core/localized.h"
#include "core/uri_list.h"

namespace qel::app {

using tavrin::localized;
using tavrin::ShelfItem;
namespace fs = std::filesystem;

void ShelfPanelModel::addFromClipboard() {
  const auto pasteboard = services_.pasteboard;
  const auto types = pasteboard ? pasteboard->types() : std::vector<std::string>{};
  if (pasteboard) {
    if (const auto list = pasteboard->data(std::string(platform::Pasteboard::fileURL))) {
      std::vector<fs::path> paths;
      for (auto& path : tavrin::fileURLPaths(std::string(list->begin(), list->end()))) paths.emplace_back(path);
      if (!paths.empty()) return addPaths(std::move(paths));
    }
    // Before the text: a copy holding a picture and text is a picture.
    if (const auto type = tavrin::ClipboardPolicy::imageType(types)) {
      if (auto bytes = pasteboard->data(*type)) return addPicture(std::move(*bytes));
    }
  }
  const auto text = pasteboard ? pasteboard->string() : std::nullopt;
  if (!text || tavrin::text::trim(*text).empty()) return report("クリップボードに追加できるものがありません");
  if (tavrin::ConnectionTarget::parse(*text)) {
    // The store keeps every connection link concealed.
    if (services_.shelf->addText(*text, false))
      setStatus(localized("接続リンクを伏せ字で追加しました"));
    else
      report("追加できませんでした");
    return;
  }
  if (!tavrin::ClipboardPolicy::isPrivate(types)) return addText(*text, false);
  AlertContent question{localized("パスワードとしてコピーされたものです"),
                        localized("一覧に入れると、分け合っているデバイスにも見えます。追加しますか？"),
                        AlertContent::Style::warning,
                        {{localized("やめる")}, {localized("追加")}}};
  confirm(std::move(question), [weak = weak_from_this(), text = *text](int response) {
    auto self = weak.lock();
    if (!self) return;
    if (response == ModelessAlerts::firstButton + 1)
      self->addText(text, true);
    else
      self->setStatus("");
  });
}

void ShelfPanelModel::addText(const std::string& text, bool secret) {
  if (services_.shelf->addText(text, secret))
    setStatus(localized("追加しました"));
  else
    report("追加できませんでした");
}

void ShelfPanelModel::addPicture(tavrin::Bytes bytes) {
  setStatus(localized("追加しています…"));
  services_.fileQueue->post([self = shared_from_this(), bytes = std::move(bytes)] {
    const bool added = self->services_.shelf->addPicture(bytes).has_value();
    self->services_.main->post([weak = std::weak_ptr(self), added, beep = self->services_.beep] {
      if (auto model = weak.lock()) model->setStatus(localized(added ? "追加しました" : "追加できませんでした"));
      // Heard even when the window's model is gone.
      if (!added && beep) beep();
    });
  });
}

void ShelfPanelModel::addFiles(const std::vector<std::string>& urls) {
  std::vector<fs::path> paths;
  for (const auto& url : urls) {
    // One URL each: a URL that is no local file counts nowhere.
    for (auto& path : tavrin::fileURLPaths(url)) paths.emplace_back(path);
  }
  addPaths(std::move(paths));
}

void ShelfPanelModel::addPaths(std::vector<fs::path> paths) {
  ++drops;
  dragArriving = false;
  publish();
  services_.fileQueue->post([self = shared_from_this(), paths = std::move(paths)] {
    int64_t folders = 0, tooBig = 0, failed = 0;
    std::vector<ShelfItem> added;
    for (const auto& path : paths) {
      std::error_code error;
      const auto status = fs::status(path, error);
      // Values that cannot be read leave the file to the store's own checks.
      if (!error && fs::is_directory(status)) {
        ++folders;
        continue;
      }
      if (!error && fs::is_regular_file(status)) {
        const auto bytes = fs::file_size(path, error);
        if (!error && bytes > static_cast<uintmax_t>(maxAddedFileBytes)) {
          ++tooBig;
          continue;
        }
      }
      if (auto item = self->services_.shelf->addFile(path, path.filename().string()))
        added.push_back(std::move(*item));
      else
        ++failed;
    }
    auto words = dropWords(static_cast<int64_t>(added.size()), folders, tooBig, failed);
    self->services_.main->post([weak = std::weak_ptr(self), words = std::move(words), added = std::move(added)] {
      auto model = weak.lock();
      if (!model) return;
      model->setStatus(words);
      if (added.empty()) return model->beep();
      if (model->onFilesAdded) model->onFilesAdded(added);
      std::vector<std::string> ids;
      for (const auto& item : added) ids.push_back(item.id);
      model->light(ids);
    });
  });
}

void ShelfPanelModel::light(const std::vector<std::string>& ids) {
  reload();
  if (filter.kind == Filter::Kind::peer || filter.kind == Filter::Kind::phone) filter = Filter::all();
  setSide(Side::files);
  const std::set<std::string> now(ids.begin(), ids.end());
  lit = now;
  selected = ids.empty() ? std::nullopt : std::optional(ids.front());
  publish();
  services_.main->postAfter(highlightSeconds, [weak = weak_from_this(), now] {
    auto model = weak.lock();
    // A later addition keeps its own highlight.
    if (!model || model->lit != now) return;
    model->lit.clear();
    model->publish();
  });
}

void ShelfPanelModel::saveWith(std::function<std::optional<fs::path>()> store, bool reveal) {
  services_.fileQueue->post([self = shared_from_this(), store = std::move(store), reveal] {
    const auto file = store();
    const auto workspace = self->services_.workspace;
    std::string folder;
    if (file && reveal && workspace) workspace->reveal(*file);
    if (file && !reveal) folder = self->folderName(file->parent_path());
    self->services_.main->post([weak = std::weak_ptr(self), file, reveal, folder, beep = self->services_.beep] {
      auto model = weak.lock();
      if (!file) {
        if (model) model->setStatus(localized("保存できませんでした"));
        // Heard even when the window's model is gone.
        if (beep) beep();
        return;
      }
      if (model && !reveal)
        model->setStatus(folder + localized("に保存しました：") + file->filename().string(), file->filename().string());
    });
  });
}

std::string ShelfPanelModel::folderName(const fs::path& folder) const {
  return services_.workspace ? services_.workspace->displayName(folder) : platform::Workspace::nameOnDisk(folder);
}

void ShelfPanelModel::save(const ShelfItem& item, const fs::path& to) {
  saveWith([shelf = services_.shelf, id = item.id, to] { return shelf->save(id, to, true); }, false);
}

void ShelfPanelModel::saveToDownloads(const ShelfItem& item) {
  saveWith([shelf = services_.shelf, id = item.id] { return shelf->saveFileToFolder(id); }, false);
}

void ShelfPanelModel::revealInFinder(const ShelfItem& item) {
  saveWith([shelf = services_.shelf, id = item.id] { return shelf->savedCopy(id); }, true);
}

ShelfPanelModel::DragRecord ShelfPanelModel::dragProvider(const ShelfItem& item) {
  DragRecord record;
  switch (item.kind) {
    case ShelfItem::Kind::text:
      record.text = services_.shelf->text(item.id).value_or(item.preview);
      break;
    case ShelfItem::Kind::image:
      if (auto picture = services_.shelf->picture(item.id)) {
        // Exactly one type: the stored format's.
        record.pictureType = picture->format == tavrin::ClipImageFormat::png ? "image/png" : "image/jpeg";
        record.picture = std::move(picture->data);
        record.suggestedName = localized(pictureDragName);
      }
      break;
    case ShelfItem::Kind::file:
      if (auto file = services_.shelf->dragOutCopy(item.id)) {
        record.file = std::move(*file);
        record.suggestedName = item.name;
      }
      break;
  }
  return record;
}

bool ShelfPanelModel::isRealFile(const fs::path& path) { return app::isRealFile(path); }

std::string ShelfPanelModel::icon(const ShelfItem& item) {
  auto extension = item.name ? fs::path(*item.name).extension().string() : std::string();
  if (!extension.empty()) extension = tavrin::text::asciiLowered(extension.substr(1));
  if (const auto found = icons.find(extension); found != icons.end()) return found->second;
  auto type =
      services_.workspace ? services_.workspace->mimeType(extension) : std::string(platform::Workspace::unknownType);
  icons.emplace(extension, type);
  return type;
}

bool ShelfPanelModel::keepsThumb(const tavrin::Bytes& bytes, bool fromPeer) const {
  if (!services_.codec) return false;
  // Another host's bytes are checked before anything decodes them.
  if (fromPeer && bytes.size() > maxPeerThumbBytes) return false;
  const auto header = services_.codec->header(bytes);
  if (!header) return false;
  if (!fromPeer) return true;
  return header->width && header->height && *header->width <= maxPeerThumbSide && *header->height <= maxPeerThumbSide;
}

void ShelfPanelModel::wantThumb(const ShelfRow& row) {
  if (row.item.kind != ShelfItem::Kind::image) return;
  const auto key = row.id();
  if (thumbs.contains(key) || asked.contains(key)) return;
  if (!row.peer) {
    asked.insert(key);
    services_.thumbQueue->post(
        [weak = weak_from_this(), shelf = services_.shelf, main = services_.main, key, id = row.item.id] {
          auto bytes = shelf->thumbnail(id);
          auto model = weak.lock();
          if (!bytes || !model || !model->keepsThumb(*bytes, false)) return;
          model.reset();
          main->post([weak, key, bytes = std::move(*bytes)]() mutable {
            if (auto held = weak.lock()) {
              held->thumbs[key] = std::move(bytes);
              held->publish();
            }
          });
        });
    return;
  }
  // Asked again when shown again: a host not live now may be later.
  if (!row.live || !services_.peers) return;
  asked.insert(key);
  services_.peers->fetchThumbnail(row.item.id, *row.peer,
                                  [weak = weak_from_this(), key](std::optional<tavrin::Bytes> bytes) {
                                    auto model = weak.lock();
                                    if (!model || !bytes || !model->keepsThumb(*bytes, true)) return;
                                    model->thumbs[key] = std::move(*bytes);
                                    model->publish();
                                  });
}

}  // namespace qel::app
