#include "app/settings/link_settings_texts.h"

#include "app/look/desktop_words.h"
#include "core/localized.h"

namespace qel::app {

using tavrin::localized;

std::string LinkSettingsTexts::lockNote(LockAfter choice) {
  switch (choice) {
    case LockAfter::always:
      return localized(joined("切れたら、いつも", DesktopWords::computer, "をロックします。"));
    case LockAfter::never:
      return localized(joined("切れても", DesktopWords::computer, "はそのままです。"));
    case LockAfter::automatic:
      break;
  }
  return localized(joined(DesktopWords::computer, "がロック中につないだときだけ、切れたらロックし直します。"));
}

std::string LinkSettingsTexts::peerLine(bool live) {
  return localized(live ? "つながっています" : "つながっていません");
}

std::string LinkSettingsTexts::localNetworkNote(const std::optional<std::string>& problem) {
  return problem ? *problem : localized("使えます");
}

std::string LinkSettingsTexts::version(std::string_view version) {
  return version.empty() ? localized("開発中の版") : std::string(version);
}

}  // namespace qel::app
