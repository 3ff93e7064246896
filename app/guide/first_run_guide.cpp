#include "app/guide/first_run_guide.h"

#include <filesystem>

#include "core/log.h"
#include "core/queue_check.h"
#include "core/weak_call.h"

namespace qel::app {

using tavrin::Log;
using Policy = FirstRunGuidePolicy;

FirstRunGuide::FirstRunGuide(Services services)
    : services_(std::move(services)),
      links_(DesktopLink::make({services_.main, services_.opener ? services_.opener : services_.worker,
                                services_.workspace, services_.alerts})) {
  screenAtLaunch_ = services_.host && services_.host->preflightScreenCapture();
}

std::shared_ptr<FirstRunGuide> FirstRunGuide::make(Services services) {
  return std::shared_ptr<FirstRunGuide>(new FirstRunGuide(std::move(services)));
}

bool FirstRunGuide::installed(const std::vector<std::string>& candidates) { return commandOf(candidates).has_value(); }

std::optional<std::string> FirstRunGuide::commandOf(const std::vector<std::string>& candidates) {
  for (const auto& candidate : candidates) {
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
  }
  return std::nullopt;
}

std::string FirstRunGuide::relaunchScript(int64_t pid) {
  // The program's path comes in as $0, never spliced into the line.
  return "while kill -0 " + std::to_string(pid) + " 2>/dev/null; do sleep 0.1; done; \"$0\"";
}

bool FirstRunGuide::askedBefore() const {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  return askedBefore_;
}

bool FirstRunGuide::isOpen() const {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  return window_ != nullptr;
}

const std::shared_ptr<FirstRunGuideModel>& FirstRunGuide::model() const {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  return model_;
}

void FirstRunGuide::status(const ServerStatus& /*status*/) { connectedChanged(); }

void FirstRunGuide::openIfFirstRun(bool hadSavedToken) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  auto* defaults = services_.defaults.get();
  const auto saved = Policy::stepKey.read(defaults);
  const bool done = Policy::doneKey.read(defaults);
  askedBefore_ = Policy::askedBefore(hadSavedToken, saved);
  if (done) return;
  const bool inputAllowed = services_.host && services_.host->canPostInput();
  if (!Policy::opensAtLaunch(done, saved, hadSavedToken, screenAtLaunch_, inputAllowed)) {
    if (defaults) defaults->set(std::string(Policy::doneKey.key), true);
    Log::info("first-run guide: already set up, not shown");
    return;
  }
  open(true);
}

void FirstRunGuide::open(bool resume) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  if (window_) {
    window_->bringToFront();
    return;
  }
  if (!services_.makeWindow) return;
  auto& host = services_.host;
  const auto steps = Policy::steps(host && host->tailscaleAddress().has_value());
  const auto saved = resume ? Policy::stepKey.read(services_.defaults.get()) : std::nullopt;
  const size_t start = Policy::startIndex(saved, steps, screenAtLaunch_, host && host->canPostInput());
  model_ = std::make_shared<FirstRunGuideModel>(services_.main, steps, start, FirstRunGuideModel::State{}, actions());
  auto weak = weak_from_this();
  refresh();
  window_ = services_.makeWindow(model_, {[weak](bool byPerson) {
                                   if (auto guide = weak.lock()) guide->windowClosing(byPerson);
                                 }});
  if (!window_) {
    model_.reset();
    qrSource_.reset();
    return;
  }
  const auto step = model_->step();
  moved(step);
  window_->bringToFront();
  timer_ = services_.main->every(refreshInterval, [weak] {
    if (auto guide = weak.lock()) guide->refresh();
  });
  Log::info("first-run guide opened at " + std::string(Policy::rawValue(step)));
}

FirstRunGuideModel::Actions FirstRunGuide::actions() {
  FirstRunGuideModel::Actions actions;
  actions.getTailscale = tavrin::weakly(this, &FirstRunGuide::getTailscale);
  actions.askScreen = [weak = weak_from_this()] {
    auto guide = weak.lock();
    if (guide && guide->services_.permissions) guide->services_.permissions->screen(guide->askedBefore_);
  };
  actions.askInput = [weak = weak_from_this()] {
    auto guide = weak.lock();
    if (guide && guide->services_.permissions) guide->services_.permissions->input(guide->askedBefore_);
  };
  actions.relaunch = tavrin::weakly(this, &FirstRunGuide::relaunch);
  actions.setLogin = tavrin::weakly(this, &FirstRunGuide::setLogin);
  actions.close = tavrin::weakly(this, &FirstRunGuide::closeByPerson);
  actions.moved = tavrin::weakly(this, &FirstRunGuide::moved);
  return actions;
}

void FirstRunGuide::refresh() {
  if (!model_) return;
  auto& host = services_.host;
  auto state = model_->state();
  state.screen = host && host->preflightScreenCapture();
  state.screenNeedsRelaunch = state.screen && !screenAtLaunch_;
  state.input = host && host->canPostInput();
  state.tailscale = host && host->tailscaleAddress().has_value();
  state.tailscaleInstalled = installed(services_.tailscaleCandidates);
  state.connected = connected();
  state.grantPages = services_.permissions && services_.permissions->hasPages();
  if (model_->step() == Step::ready) state.login = loginEnabled();
  if (!(state == model_->state())) model_->publish(state);

  // The code is made once per distinct text; the text itself is kept, so
  // a new text always makes a new code.
  auto text = services_.connectionString ? services_.connectionString() : std::nullopt;
  if (text) {
    if (qrSource_ == text) return;
    qrSource_ = std::move(text);
    model_->publishQR(ConnectCode::make(*qrSource_));
  } else {
    if (!qrSource_) return;
    qrSource_.reset();
    model_->publishQR(std::nullopt);
  }
}

void FirstRunGuide::connectedChanged() {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  if (!model_) return;
  auto state = model_->state();
  state.connected = connected();
  if (!(state == model_->state())) model_->publish(state);
}

void FirstRunGuide::moved(Step step) {
  Policy::stepKey.write(services_.defaults.get(), std::string(Policy::rawValue(step)));
  if (step != Step::ready) return;
  if (!loginEnabled()) setLogin(true);
  refresh();
}

void FirstRunGuide::setLogin(bool on) {
  if (services_.login.setEnabled)
    if (auto error = services_.login.setEnabled(on)) Log::info("login item change failed: " + *error);
  if (!model_) return;
  auto state = model_->state();
  state.login = loginEnabled();
  model_->publish(state);
}

void FirstRunGuide::getTailscale() {
  using SignIn = FirstRunGuideModel::State::SignIn;
  const auto command = commandOf(services_.tailscaleCandidates);
  // Not installed (or nothing to run it with): the page that says how to
  // install it and sign in.
  if (!command || !services_.children || !services_.worker) {
    openPage(tailscaleDownload, SignIn::none);
    return;
  }
  // Installed: signing in is what is left. Once at a time.
  if (model_ && model_->state().signIn == SignIn::asking) return;
  setSignIn(SignIn::asking);
  services_.worker->post(
      [children = services_.children, main = services_.main, program = *command, weak = weak_from_this()] {
        const auto outcome = TailscaleSignIn::run(*children, program);
        main->post([weak, outcome] {
          if (auto guide = weak.lock()) guide->signedIn(outcome);
        });
      });
}

void FirstRunGuide::signedIn(const TailscaleSignIn::Outcome& outcome) {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  using SignIn = FirstRunGuideModel::State::SignIn;
  using Next = TailscaleSignIn::Next;
  switch (outcome.next) {
    case Next::running:
      return setSignIn(SignIn::none);
    case Next::browser:
      // The page the command line itself names; the badge promises a
      // browser only once one took it.
      return openPage(outcome.page, SignIn::browser);
    case Next::terminal:
      return setSignIn(SignIn::terminal);
  }
}

void FirstRunGuide::openPage(const std::string& url, FirstRunGuideModel::State::SignIn opened) {
  using SignIn = FirstRunGuideModel::State::SignIn;
  // An alert about the page opens over the guide.
  const uint64_t over = window_ ? window_->windowNumber() : 0;
  links_->open(
      url,
      [weak = weak_from_this(), opened](bool done) {
        if (auto guide = weak.lock()) guide->setSignIn(done ? opened : SignIn::notOpened);
      },
      over);
}

void FirstRunGuide::setSignIn(FirstRunGuideModel::State::SignIn signIn) {
  if (!model_) return;
  auto state = model_->state();
  if (state.signIn == signIn) return;
  state.signIn = signIn;
  model_->publish(state);
}

void FirstRunGuide::relaunch() {
  Policy::stepKey.write(services_.defaults.get(), std::string(Policy::rawValue(Step::screen)));
  std::optional<std::string> error;
  if (services_.ownExecutable.empty()) {
    error = "this program's own file is unknown";
  } else if (!services_.launch) {
    error = "nothing can start a program";
  } else {
    error = services_.launch("/bin/sh", {"-c", relaunchScript(services_.pid), services_.ownExecutable});
  }
  if (error) {
    Log::info("relaunch failed: " + *error);
    return;
  }
  Log::info("first-run guide: relaunching for Screen Recording");
  if (services_.quit) services_.quit();
}

void FirstRunGuide::closeByPerson() {
  if (!window_) return;
  closedByPerson_ = true;
  // Held here: the window is dropped while it closes.
  auto window = window_;
  window->close();
}

void FirstRunGuide::stop() {
  TAVRIN_ASSERT_ON_QUEUE(services_.main);
  if (!window_) return;
  closedByPerson_ = false;
  auto window = window_;
  window->close();
}

void FirstRunGuide::windowClosing(bool byPerson) {
  if (!window_) return;
  if (byPerson) closedByPerson_ = true;
  timer_.cancel();
  timer_ = {};
  const std::string page = model_ ? std::string(Policy::rawValue(model_->step())) : "?";
  auto* defaults = services_.defaults.get();
  if (closedByPerson_) {
    if (defaults) {
      defaults->set(std::string(Policy::doneKey.key), true);
      defaults->remove(std::string(Policy::stepKey.key));
    }
    Log::info("first-run guide closed at " + page);
  } else {
    Log::info("first-run guide left at " + page + " as Veru quits");
  }
  closedByPerson_ = false;
  window_.reset();
  model_.reset();
  qrSource_.reset();
}

}  // namespace qel::app
