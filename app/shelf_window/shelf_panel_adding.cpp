// Content entering this machine's shelf by hand (the clipboard, dropped
// files) and leaving it (saving, the file manager, dragging out), file-type
// icons asked once per extension.
#include <algorithm>
#include <string_view>
#include <system_error>

#include "app/shelf_view/shelf_row_texts.h"
#include "app/shelf_window/dropped_files.h"
#include "app/shelf_window/shelf_panel_model.h"
#include "core/clipboard_policy.h"
#include "core/connection_target.h"
#include "core/localized.h"
#include "core/queue_check.h"
#include "core/uri_list.h"
#include "platform/pasteboard_reading.h"

namespace qel::app {

using tavrin::localized;
using tavrin::ShelfItem;
namespace fs = std::filesystem;

namespace {

bool lists(const std::vector<std::string>& types, std::string_view type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

}  // namespace

void ShelfPanelModel::addFromClipboard() {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  const auto& reader = services_.reader;
  if (!reader || !services_.readQueue) {
    if (!services_.pasteboard) return addCopy({});
    platform::PasteboardReading here(*services_.pasteboard);
    return addCopy(readClipboard(here));
  }
  // One read at a time: another press while the program holding the
  // clipboard is slow to answer asks nothing more of it.
  if (readingClipboard_) return;
  readingClipboard_ = true;
  setStatus(localized("クリップボードを読み取っています…"));
  services_.readQueue->post([weak = weak_from_this(), reader, main = services_.main] {
    auto copy = readClipboard(*reader);
    main->post([weak, copy = std::move(copy)]() mutable {
      auto model = weak.lock();
      if (!model) return;
      model->readingClipboard_ = false;
      model->addCopy(std::move(copy));
    });
  });
}

ShelfPanelModel::ClipboardCopy ShelfPanelModel::readClipboard(platform::ClipboardReader& reader) {
  using Outcome = platform::ClipboardReader::Outcome;
  using Failure = ClipboardCopy::Failure;
  ClipboardCopy copy;
  // A read that did not end with the owner's answer or refusal ends it all.
  const auto failed = [&](Outcome outcome, Failure tooLarge) {
    switch (outcome) {
      case Outcome::read:
      case Outcome::absent:
        return false;
      case Outcome::tooLarge:
        copy.failure = tooLarge;
        return tooLarge != Failure::none;
      case Outcome::noAnswer:
        copy.failure = Failure::noAnswer;
        return true;
      case Outcome::superseded:
        copy.failure = Failure::changed;
        return true;
      case Outcome::closed:
        copy.failure = Failure::closed;
        return true;
    }
    return true;
  };
  auto types = reader.types();
  if (!types) {
    copy.failure = Failure::noAnswer;
    return copy;
  }
  copy.types = std::move(*types);
  const auto& listed = copy.types;
  if (const auto type = std::string(platform::Pasteboard::fileURL); lists(listed, type)) {
    // A list too long for any copy of files is not one: the picture or
    // text beside it counts.
    auto list = reader.fetch(type, maxFileListBytes);
    if (failed(list.outcome, Failure::none)) return copy;
    if (list.outcome == Outcome::read)
      for (auto& path : tavrin::fileURLPaths(std::string(list.bytes.begin(), list.bytes.end())))
        copy.files.emplace_back(path);
    if (!copy.files.empty()) return copy;
  }
  // Before the text: a copy holding a picture and text is a picture.
  if (const auto type = tavrin::ClipboardPolicy::imageType(listed)) {
    auto picture = reader.fetch(*type, maxAddedPictureBytes);
    if (failed(picture.outcome, Failure::pictureTooLarge)) return copy;
    if (picture.outcome == Outcome::read) {
      copy.picture = std::move(picture.bytes);
      return copy;
    }
  }
  const auto textType = lists(listed, platform::Pasteboard::utf8Text)    ? platform::Pasteboard::utf8Text
                        : lists(listed, platform::Pasteboard::plainText) ? platform::Pasteboard::plainText
                                                                         : std::string_view();
  if (textType.empty()) return copy;
  auto text = reader.fetch(std::string(textType), maxAddedTextBytes);
  if (failed(text.outcome, Failure::textTooLarge)) return copy;
  if (text.outcome == Outcome::read) copy.text.emplace(text.bytes.begin(), text.bytes.end());
  return copy;
}

void ShelfPanelModel::addCopy(ClipboardCopy copy) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  using Failure = ClipboardCopy::Failure;
  switch (copy.failure) {
    case Failure::none:
      break;
    case Failure::noAnswer:
      return report("クリップボードのアプリが応答しません");
    case Failure::textTooLarge:
      setStatus(localized("%lldバイトを超えるテキストは追加できません", {static_cast<int64_t>(maxAddedTextBytes)}));
      return beep();
    case Failure::pictureTooLarge:
      setStatus(localized("%lld MBを超える画像は追加できません", {static_cast<int64_t>(maxAddedPictureBytes >> 20)}));
      return beep();
    case Failure::changed:
      return report("読み取り中にクリップボードが変わりました");
    case Failure::closed:
      return;
  }
  if (!copy.files.empty()) return addPaths(std::move(copy.files));
  if (copy.picture) return addPicture(std::move(*copy.picture));
  const auto& text = copy.text;
  if (!text || tavrin::text::trim(*text).empty()) return report("クリップボードに追加できるものがありません");
  if (tavrin::ConnectionTarget::parse(*text)) {
    // The store keeps every connection link concealed.
    if (shelf()->addText(*text, false))
      setStatus(localized("接続リンクを伏せ字で追加しました"));
    else
      report("追加できませんでした");
    return;
  }
  if (!tavrin::ClipboardPolicy::isPrivate(copy.types)) return addText(*text, false);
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
  if (shelf()->addText(text, secret))
    setStatus(localized("追加しました"));
  else
    report("追加できませんでした");
}

void ShelfPanelModel::addPicture(tavrin::Bytes bytes) {
  setStatus(localized("追加しています…"));
  services_.fileQueue->post([self = shared_from_this(), bytes = std::move(bytes)] {
    const bool added = self->shelf()->addPicture(bytes).has_value();
    self->services_.main->post([weak = std::weak_ptr(self), added, beep = self->services_.beep] {
      if (auto model = weak.lock()) model->setStatus(localized(added ? "追加しました" : "追加できませんでした"));
      // Heard even when the window's model is gone.
      if (!added && beep) beep();
    });
  });
}

void ShelfPanelModel::addFiles(const std::vector<std::string>& urls) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  std::vector<fs::path> paths;
  for (const auto& url : urls) {
    // One URL each: a URL that is no local file counts nowhere.
    for (auto& path : tavrin::fileURLPaths(url)) paths.emplace_back(path);
  }
  addPaths(std::move(paths));
}

void ShelfPanelModel::addPaths(std::vector<fs::path> paths) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  ++drops_;
  dragArriving_ = false;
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
      if (auto item = self->shelf()->addFile(path, path.filename().string()))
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
      if (const auto& filesAdded = model->services_.shell.filesAdded) filesAdded(added);
      std::vector<std::string> ids;
      for (const auto& item : added) ids.push_back(item.id);
      model->light(ids);
    });
  });
}

void ShelfPanelModel::light(const std::vector<std::string>& ids) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  reload();
  if (filter_.kind == Filter::Kind::peer || filter_.kind == Filter::Kind::phone) filter_ = Filter::all();
  setSide(Side::files);
  const std::set<std::string> now(ids.begin(), ids.end());
  lit_ = now;
  selected_ = ids.empty() ? std::nullopt : std::optional(ids.front());
  publish();
  services_.main->postAfter(highlightSeconds, [weak = weak_from_this(), now] {
    auto model = weak.lock();
    // A later addition keeps its own highlight.
    if (!model || model->lit_ != now) return;
    model->lit_.clear();
    model->publish();
  });
}

void ShelfPanelModel::saveWith(std::function<std::optional<fs::path>()> store, bool reveal,
                               std::function<void(bool shown)> shown) {
  services_.fileQueue->post([self = shared_from_this(), store = std::move(store), reveal, shown = std::move(shown)] {
    const auto file = store();
    const auto workspace = self->services_.workspace;
    std::string folder;
    const bool revealed = file && reveal && workspace && workspace->reveal(*file);
    if (file && !reveal) folder = self->folderName(file->parent_path());
    self->services_.main->post([weak = std::weak_ptr(self), file, reveal, revealed, folder, shown,
                                beep = self->services_.beep] {
      auto model = weak.lock();
      if (reveal && shown) shown(revealed);
      if (!file) {
        if (model) model->setStatus(localized("保存できませんでした"));
        // Heard even when the window's model is gone.
        if (beep) beep();
        return;
      }
      if (model && reveal && !revealed) model->setStatus(localized(notShownText));
      if (model && !reveal)
        model->setStatus(folder + localized("に保存しました：") + file->filename().string(), file->filename().string());
    });
  });
}

std::string ShelfPanelModel::folderName(const fs::path& folder) const {
  // The downloads folder has one name in every window, the settings' own,
  // whatever it is called on disk.
  const auto& store = shelf();
  return ShelfRowTexts::folderName(folder, store ? store->downloadsFolder() : fs::path(), services_.workspace.get());
}

void ShelfPanelModel::save(const ShelfItem& item, const fs::path& to) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  saveWith([shelf = shelf(), id = item.id, to] { return shelf->save(id, to, true); }, false);
}

void ShelfPanelModel::saveToDownloads(const ShelfItem& item) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  saveWith([shelf = shelf(), id = item.id] { return shelf->saveFileToFolder(id); }, false);
}

void ShelfPanelModel::revealInFinder(const ShelfItem& item, std::function<void(bool shown)> shown) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  saveWith([shelf = shelf(), id = item.id] { return shelf->savedCopy(id); }, true, std::move(shown));
}

ShelfPanelModel::DragRecord ShelfPanelModel::dragProvider(const ShelfItem& item) {
  DragRecord record;
  switch (item.kind) {
    case ShelfItem::Kind::text:
      record.text = shelf()->text(item.id).value_or(item.preview);
      break;
    case ShelfItem::Kind::image:
      if (auto picture = shelf()->picture(item.id)) {
        // Exactly one type: the stored format's.
        record.pictureType = picture->format == tavrin::ClipImageFormat::png ? "image/png" : "image/jpeg";
        record.picture = std::move(picture->data);
        record.suggestedName = localized(pictureDragName);
      }
      break;
    case ShelfItem::Kind::file:
      if (auto file = shelf()->dragOutCopy(item.id)) {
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
  if (const auto found = icons_.find(extension); found != icons_.end()) return found->second;
  auto type =
      services_.workspace ? services_.workspace->mimeType(extension) : std::string(platform::Workspace::unknownType);
  icons_.emplace(extension, type);
  return type;
}

}  // namespace qel::app
