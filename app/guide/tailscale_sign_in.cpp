#include "app/guide/tailscale_sign_in.h"

#include <nlohmann/json.hpp>

#include "core/log.h"

namespace qel::app {

using tavrin::Log;

std::optional<TailscaleSignIn::Status> TailscaleSignIn::parse(std::string_view json) {
  const auto root = nlohmann::json::parse(json, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return std::nullopt;
  Status status;
  if (const auto state = root.find("BackendState"); state != root.end() && state->is_string())
    status.backendState = state->get<std::string>();
  if (const auto url = root.find("AuthURL"); url != root.end() && url->is_string()) {
    const auto text = url->get<std::string>();
    // A web page only: anything else the service might name is not opened.
    if (text.starts_with("https://") && text.find_first_of(" \t\r\n") == std::string::npos && text.size() <= 2048)
      status.authUrl = text;
  }
  return status;
}

TailscaleSignIn::Outcome TailscaleSignIn::run(platform::ChildProcess& children, const std::string& program) {
  auto status = [&]() -> std::optional<Status> {
    const auto answer = children.run({program, {"status", "--json"}, 5.0, 1 << 20});
    // `status` exits non-zero while signed out, yet still answers.
    if (answer.end != platform::ChildProcess::Result::End::exited) return std::nullopt;
    return parse(answer.output);
  };
  auto judged = [](const std::optional<Status>& now) -> std::optional<Outcome> {
    if (!now) return std::nullopt;
    if (now->backendState == "Running") return Outcome{Next::running, {}};
    if (now->authUrl) return Outcome{Next::browser, *now->authUrl};
    return std::nullopt;
  };
  const auto before = status();
  if (auto outcome = judged(before)) return *outcome;
  // A stopped service is brought up; one signed out starts its sign-in.
  // Either prints the sign-in page and waits: it is given a while, then the
  // status names the page the service keeps.
  const bool stopped = before && before->backendState == "Stopped";
  const auto timeout = "--timeout=" + std::to_string(startSeconds) + "s";
  const auto started = children.run({program, {stopped ? "up" : "login", timeout}, startSeconds + 5.0, 1 << 16});
  if (auto outcome = judged(status())) return *outcome;
  Log::info(std::string("first-run guide: tailscale ") + (stopped ? "up" : "login") + " gave no sign-in page (exit " +
            std::to_string(started.exitCode) + "); the user is asked to run it");
  return {Next::terminal, {}};
}

}  // namespace qel::app
