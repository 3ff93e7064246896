#include "app/tray/status_presenter.h"

#include <algorithm>
#include <variant>

#include "app/look/desktop_words.h"

namespace qel::app {

namespace {

const ServerStatus::Connected* connected(const TrayFields& fields) {
  return std::get_if<ServerStatus::Connected>(&fields.status.value);
}

// A problem stands in the way only while no device is connected.
std::optional<TrayProblem> waitingProblem(const TrayFields& fields) {
  return connected(fields) ? std::nullopt : fields.problem;
}

}  // namespace

std::string_view problemText(TrayProblem problem) {
  switch (problem) {
    case TrayProblem::listen:
      return "で接続を待ち受けできません";
    case TrayProblem::tailscale:
      return "Tailscale のアドレスが見つかりません";
    case TrayProblem::screen:
      return "画面を映す許可がありません";
    case TrayProblem::input:
      return "操作を届ける許可がありません";
  }
  return {};
}

std::string StatusPresenter::place(const std::string& host, uint16_t port) {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool StatusPresenter::deviceShutOut(const TrayFields& fields) {
  if (fields.cannotListenOn.empty()) return false;
  if (!fields.tailscaleAddress) return true;
  return std::find(fields.cannotListenOn.begin(), fields.cannotListenOn.end(), *fields.tailscaleAddress) !=
         fields.cannotListenOn.end();
}

std::string StatusPresenter::problemLine(const TrayFields& fields) {
  if (!fields.problem) return {};
  const auto text = std::string(problemText(*fields.problem));
  if (*fields.problem != TrayProblem::listen) return text;
  // The address the device reaches, when it is one of them.
  std::string host = fields.cannotListenOn.empty() ? std::string() : fields.cannotListenOn.front();
  if (fields.tailscaleAddress && deviceShutOut(fields)) host = *fields.tailscaleAddress;
  return place(host, fields.port) + " " + text;
}

TrayIconLook StatusPresenter::icon(const TrayFields& fields) {
  if (waitingProblem(fields)) return {TrayIconLook::Badge::error, problemLine(fields), false};
  if (fields.updateFound) return {TrayIconLook::Badge::update, "新しい版があります", false};
  if (!connected(fields)) return {TrayIconLook::Badge::none, "Tavrin Veru: 待機中", true};
  return {TrayIconLook::Badge::none, "Tavrin Veru: 接続中", false};
}

StatusLine StatusPresenter::statusLine(const TrayFields& fields) {
  StatusLine line;
  if (const auto* device = connected(fields)) {
    line = {"接続中", {}, std::string(symbolConnected)};
    if (device->name) line.details.push_back(*device->name);
    line.details.push_back(device->peer);
    if (fields.curtainUp) line.details.front() += " · 画面を隠しています";
  } else if (fields.problem) {
    line = {problemLine(fields), {}, std::string(symbolProblem)};
  } else {
    line = {"待機中", {}, std::string(symbolWaiting)};
    if (fields.tailscaleAddress) line.details.push_back(*fields.tailscaleAddress);
    // The device reaches the host; an address it does not use is told
    // beside, each on its own.
    std::string others;
    for (const auto& host : fields.cannotListenOn) others += (others.empty() ? "" : "・") + place(host, fields.port);
    if (!others.empty()) line.details.push_back(others + " では待ち受けできません");
  }
  return line;
}

ShownLine StatusPresenter::fixItem(const TrayFields& fields, bool tailscaleAppFound) {
  const auto problem = waitingProblem(fields);
  // Nothing to open fixes a port another program holds.
  if (!problem || *problem == TrayProblem::listen) return {};
  if (*problem == TrayProblem::tailscale) return {tailscaleAppFound, "Tailscale を開く…"};
  return {true, std::string(DesktopWords::settings) + "を開く…"};
}

SoundLines StatusPresenter::sound(const TrayFields& fields) {
  // A pause outlives its device in the fields; it means nothing once the
  // device is gone.
  const bool paused = connected(fields) && fields.soundPaused;
  const bool heard = fields.soundOn && fields.playing;
  SoundLines lines;
  lines.line.shown = heard || paused;
  if (paused) {
    lines.line.title = joined("音：", DesktopWords::thisComputer, "で再生中（接続先は停止中）");
  } else if (!fields.macMuted) {
    lines.line.title = joined("音：接続先と", DesktopWords::thisComputer, "の両方で再生中");
  } else {
    lines.line.title = joined("音：接続先で再生中（", DesktopWords::thisComputer, "は消音）");
  }
  lines.returnShown = heard;
  lines.resumeShown = paused;
  return lines;
}

ShownLine StatusPresenter::fitLine(const TrayFields& fields) {
  return {fields.fit.mode != tavrin::FitState::Mode::off, fields.fitDevice + " の大きさに合わせています"};
}

std::string StatusPresenter::updateTitle(const TrayFields& fields) {
  return fields.updateFound ? "新しい版があります…" : "アップデートを確認…";
}

std::string StatusPresenter::statusText(const TrayFields& fields) {
  if (const auto* device = connected(fields)) return "接続中: " + device->name.value_or(device->peer);
  if (fields.problem) return problemLine(fields);
  if (fields.tailscaleAddress) return "待機中: " + *fields.tailscaleAddress;
  return {};
}

}  // namespace qel::app
