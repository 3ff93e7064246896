#include "widget/copy_link_check.h"

namespace widget {

bool hostOutOfDesktopsReach(const tavrin::EnvironmentVariables& environment) {
  const auto moved = environment.find("TAVRIN_HOME");
  if (moved == environment.end() || moved->second.empty()) return false;
  auto desktops = environment;
  desktops.erase("TAVRIN_HOME");
  const auto standard = [](std::filesystem::path path) {
    path = path.lexically_normal();
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    return path;
  };
  return standard(tavrin::dataHome(desktops)) != standard(tavrin::dataHomeBelow(moved->second));
}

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
