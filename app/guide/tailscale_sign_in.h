#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/child_process.h"

namespace qel::app {

// What a Linux user does to sign in to Tailscale, done through its command
// line as far as a desktop program may: the service's own sign-in page
// when it offers one (the address `tailscale up` prints, which the status
// names as its AuthURL), after asking the service to start a sign-in when
// it has none yet. Where the command line may not do that as this user
// (it wants root or an operator), the user is told to run it in a
// terminal. Blocks on the command line: a worker queue's.
struct TailscaleSignIn {
  enum class Next {
    // Tailscale runs: nothing to do.
    running,
    // Open `page` in the browser and sign in there.
    browser,
    // Run `sudo tailscale up` in a terminal.
    terminal,
  };
  struct Outcome {
    Next next = Next::terminal;
    std::string page;
    bool operator==(const Outcome&) const = default;
  };

  // What `tailscale status --json` says: its backend state and sign-in page.
  struct Status {
    std::string backendState;
    // Only an https:// address is ever taken (it is opened in a browser).
    std::optional<std::string> authUrl;
    bool operator==(const Status&) const = default;
  };
  static std::optional<Status> parse(std::string_view json);

  // Seconds the service is given to start a sign-in.
  static constexpr int startSeconds = 10;

  static Outcome run(platform::ChildProcess& children, const std::string& program);
};

}  // namespace qel::app
