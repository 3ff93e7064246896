#include "app/settings/clipboard_page.h"

namespace qel::app {

namespace {

using Model = LinkSettingsModel;
using Weak = std::weak_ptr<Model>;

// Runs `act` on the model while it lives.
template <class Act>
auto withModel(const std::shared_ptr<Model>& model, Act act) {
  return [weak = Weak(model), act](auto... value) {
    if (auto held = weak.lock()) act(*held, value...);
  };
}

}  // namespace

Model::Binding<bool> ClipboardPage::keepsNothing(const std::shared_ptr<Model>& model) {
  return model->binding<bool>(&Model::State::shelfKeepsNothing,
                              [](bool on) { return LinkSetting{link_setting::ShelfKeepsNothing{on}}; });
}

Model::Binding<bool> ClipboardPage::notify(const std::shared_ptr<Model>& model) {
  return model->binding<bool>(&Model::State::notify, [](bool on) { return LinkSetting{link_setting::Notify{on}}; });
}

std::function<void(bool)> ClipboardPage::pauseHotKey(const std::shared_ptr<Model>& model) {
  return withModel(model, [](Model& held, bool pause) {
    if (held.pauseHotKey) held.pauseHotKey(pause);
  });
}

std::function<void(const ShelfHotKeyChoice&)> ClipboardPage::recordHotKey(const std::shared_ptr<Model>& model) {
  return withModel(model, [](Model& held, const ShelfHotKeyChoice& choice) {
    if (held.change) held.change(link_setting::HotKey{choice});
    held.reload();
  });
}

std::shared_ptr<HotKeyRecorder> ClipboardPage::recorder(const std::shared_ptr<Model>& model,
                                                        HotKeyRecorder::Services services) {
  return HotKeyRecorder::make(std::move(services), model->state().hotKey, pauseHotKey(model), recordHotKey(model));
}

SaveFolderChoice ClipboardPage::saveFolderChoice(const Model::State& state) {
  return readSaveFolderChoice(state.asksEachTime, state.saveFolder);
}

SaveFolderActions ClipboardPage::saveFolderActions(const std::shared_ptr<Model>& model) {
  return {
      withModel(model,
                [](Model& held, bool asks) {
                  if (held.change) held.change(link_setting::AsksEachTime{asks});
                }),
      withModel(model,
                [](Model& held, std::optional<std::filesystem::path> folder) {
                  if (held.change) held.change(link_setting::SaveFolder{std::move(folder)});
                }),
      withModel(model,
                [](Model& held) {
                  if (held.chooseSaveFolder) held.chooseSaveFolder();
                }),
      withModel(model, [](Model& held) { held.reload(); }),
  };
}

}  // namespace qel::app
