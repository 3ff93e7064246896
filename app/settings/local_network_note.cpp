#include "app/settings/local_network_note.h"

#include "app/settings/link_settings_texts.h"

namespace qel::app {

void LocalNetworkNote::set(std::string text) {
  text_ = std::move(text);
  listeners_.tell();
}

void LocalNetworkNote::check(PeersPage& page) {
  set(std::string(LinkSettingsTexts::checking));
  page.checkLocalNetwork([weak = weak_from_this()](std::optional<std::string> problem) {
    if (auto note = weak.lock()) note->set(LinkSettingsTexts::localNetworkNote(problem));
  });
}

}  // namespace qel::app
