#include "widget/copy_link_check.h"

namespace widget {

std::optional<std::string> copyBlockedReason(bool movedHome, const std::optional<std::string>& handler) {
  if (movedHome)
    return "コピーできません：TAVRIN_HOME で動くホストは、デスクトップにリンクの受け手として登録されません。";
  if (!handler || handler->empty())
    return "コピーできません：リンクの受け手が登録されていません。Tavrin Veru を一度起動してください。";
  if (!handler->starts_with(kHostEntryPrefix))
    return "コピーできません：リンクはほかのアプリ（" + *handler + "）が受け取る設定です。";
  return std::nullopt;
}

}  // namespace widget
