#include "app/guide/first_run_guide_snapshot.h"

#include "core/connection_target.h"

namespace qel::app {

namespace {

using Step = FirstRunGuidePolicy::Step;
using State = FirstRunGuideModel::State;

// tailscale, tailscaleInstalled, screen, screenNeedsRelaunch, input,
// connected, login.
constexpr State flags(bool t, bool ti, bool s, bool sr, bool i, bool c, bool l) { return {t, ti, s, sr, i, c, l}; }
constexpr State signingIn(State state, State::SignIn signIn) {
  state.signIn = signIn;
  return state;
}

}  // namespace

const std::array<FirstRunGuideSnapshot::Scenario, 15> FirstRunGuideSnapshot::scenarios{{
    {"1-hello", Step::hello, flags(false, false, false, false, false, false, true), true},
    {"2-tailscale-missing", Step::tailscale, flags(false, false, false, false, false, false, true), true},
    {"2-tailscale-installed", Step::tailscale, flags(false, true, false, false, false, false, true), true},
    {"2-tailscale-terminal", Step::tailscale,
     signingIn(flags(false, true, false, false, false, false, true), State::SignIn::terminal), true},
    {"2-tailscale-ok", Step::tailscale, flags(true, true, false, false, false, false, true), true},
    {"3-screen-no", Step::screen, flags(true, false, false, false, false, false, true), true},
    {"3-screen-relaunch", Step::screen, flags(true, false, true, true, false, false, true), true},
    {"3-screen-ok", Step::screen, flags(true, false, true, false, false, false, true), true},
    {"4-input-no", Step::input, flags(true, false, true, false, false, false, true), true},
    {"4-input-ok", Step::input, flags(true, false, true, false, true, false, true), true},
    {"5-connect-waiting", Step::connect, flags(true, false, true, false, true, false, true), true},
    {"5-connect-ok", Step::connect, flags(true, false, true, false, true, true, true), true},
    {"5-connect-noaddress", Step::connect, flags(false, false, true, false, true, false, true), false},
    {"6-ready-login-on", Step::ready, flags(true, false, true, false, true, true, true), true},
    {"6-ready-login-off", Step::ready, flags(true, false, true, false, true, true, false), true},
}};

std::string FirstRunGuideSnapshot::sampleLink() {
  const tavrin::ConnectionTarget target{"100.64.0.1", 8765, std::string(32, 'a')};
  auto link = target.shareString();
  // Named as a shared link is, the name first among the fields; a name of
  // plain letters needs no escaping.
  if (const auto fields = link.find('#'); fields != std::string::npos) link.insert(fields + 1, "n=Sample-PC&");
  return link;
}

std::string FirstRunGuideSnapshot::fileName(std::string_view stem, std::string_view appearance) {
  std::string name(stem);
  if (name.empty() || name.back() != '-') name += '-';
  return name + std::string(appearance) + ".png";
}

}  // namespace qel::app
