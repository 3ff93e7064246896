#include "app/settings/link_settings_texts.h"

#include "core/localized.h"

namespace qel::app {

using tavrin::localized;

std::string LinkSettingsTexts::lockNote(LockAfter choice) {
  switch (choice) {
    case LockAfter::always:
      return localized("切れたら、いつも Mac をロックします。");
    case LockAfter::never:
      return localized("切れても Mac はそのままです。");
    case LockAfter::automatic:
      break;
  }
  return localized("Mac がロック中につないだときだけ、切れたらロックし直します。");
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
