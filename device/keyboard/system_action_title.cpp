#include "device/keyboard/system_action_title.h"

#include "core/localized.h"

namespace tavrin {

std::string title(SystemAction action) {
  switch (action) {
    case SystemAction::missionControl:
      return "Mission Control";
    case SystemAction::spaceLeft:
      return localized("左の操作スペース");
    case SystemAction::spaceRight:
      return localized("右の操作スペース");
    case SystemAction::back:
      return localized("戻る");
    case SystemAction::forward:
      return localized("進む");
    case SystemAction::apps:
      return localized("アプリの一覧");
    case SystemAction::showDesktop:
      return localized("デスクトップを表示");
    case SystemAction::lock:
      return localized("画面をロック");
  }
  return {};
}

}  // namespace tavrin
