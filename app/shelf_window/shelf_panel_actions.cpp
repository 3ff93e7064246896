#include "app/shelf_window/shelf_panel_model.h"
#include "app/shelf_window/shelf_panel_view.h"
#include "platform/workspace.h"

namespace qel::app {

ShelfPanelActions ShelfPanelActions::over(const std::shared_ptr<ShelfPanelModel>& model,
                                          const std::shared_ptr<api::ShelfAccess>& shelf, std::function<void()> beep,
                                          PromisedFileLoader promised) {
  const std::weak_ptr<ShelfPanelModel> weakModel = model;
  const std::weak_ptr<api::ShelfAccess> weakShelf = shelf;
  // Calls the model while it exists; `fallback` once it is gone.
  auto onModel = [weakModel](auto work) {
    return [weakModel, work](auto&&... args) {
      if (auto held = weakModel.lock()) work(*held, std::forward<decltype(args)>(args)...);
    };
  };
  ShelfPanelActions actions;
  actions.addFromClipboard = onModel([](ShelfPanelModel& m) { m.addFromClipboard(); });
  actions.addFiles =
      onModel([](ShelfPanelModel& m, std::vector<std::filesystem::path> files) { m.addPaths(std::move(files)); });
  actions.saveToDownloads = onModel([](ShelfPanelModel& m, const tavrin::ShelfItem& item) { m.saveToDownloads(item); });
  actions.revealInFinder = onModel([](ShelfPanelModel& m, const tavrin::ShelfItem& item) { m.revealInFinder(item); });
  actions.dragOut = [weakModel](const tavrin::ShelfItem& item) -> std::optional<RowDragOut> {
    auto held = weakModel.lock();
    if (!held) return std::nullopt;
    auto record = held->dragProvider(item);
    if (record.empty()) return std::nullopt;
    return RowDragOut{std::move(record.text), std::move(record.pictureType), std::move(record.picture),
                      std::move(record.file)};
  };
  actions.fileType = [weakModel](const tavrin::ShelfItem& item) {
    auto held = weakModel.lock();
    return held ? held->icon(item) : std::string(platform::Workspace::unknownType);
  };
  actions.wantThumb = onModel([](ShelfPanelModel& m, const ShelfRow& row) { m.wantThumb(row); });
  actions.remaining = [weakModel](const tavrin::ShelfItem& item) {
    auto held = weakModel.lock();
    return held ? held->remaining(item) : std::string();
  };
  actions.saveFolderName = [weakModel] {
    auto held = weakModel.lock();
    return held && held->shelf() ? held->folderName(held->shelf()->saveFolder()) : std::string();
  };
  actions.promisedFile = std::move(promised);
  actions.pin = [weakShelf](const std::string& id, bool pinned) {
    auto held = weakShelf.lock();
    return held && held->pin(id, pinned);
  };
  actions.remove = [weakShelf](const std::string& id) {
    if (auto held = weakShelf.lock()) held->remove(id);
  };
  actions.asksEachTime = [weakShelf] {
    auto held = weakShelf.lock();
    return held && held->choices().asksEachTime;
  };
  actions.beep = std::move(beep);
  return actions;
}

}  // namespace qel::app
