#include "app/settings/local_network_note.h"

#include "app/settings/link_settings_texts.h"

namespace qel::app {

void LocalNetworkNote::set(std::string text) {
  text_ = std::move(text);
  if (changed) changed();
}

void LocalNetworkNote::check(LinkSettingsModel& model) {
  set(std::string(LinkSettingsTexts::checking));
  if (!model.checkLocalNetwork) {
    set(LinkSettingsTexts::localNetworkNote(std::nullopt));
    return;
  }
  model.checkLocalNetwork([weak = weak_from_this()](std::optional<std::string> problem) {
    if (auto note = weak.lock()) note->set(LinkSettingsTexts::localNetworkNote(problem));
  });
}

}  // namespace qel::app
