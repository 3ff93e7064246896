#include "app/settings/settings_page_models.h"

#include "app/settings/link_settings_texts.h"
#include "core/log.h"

namespace qel::app {

using tavrin::Log;

namespace {

const char* yesNo(bool value) { return value ? "true" : "false"; }

}  // namespace

// --- General -----------------------------------------------------------------

GeneralPage::GeneralPage(Services services) : SettingsPageModel(services.main), services_(std::move(services)) {}

std::shared_ptr<GeneralPage> GeneralPage::make(Services services) {
  auto page = std::shared_ptr<GeneralPage>(new GeneralPage(std::move(services)));
  page->start(page->services_.defaults, settings::keepAwake);
  return page;
}

GeneralPage::State GeneralPage::read() const {
  State state;
  state.login = services_.loginItem && services_.loginItem->enabled();
  state.awake = settings::keepAwake.read(services_.defaults.get());
  return state;
}

void GeneralPage::setLogin(bool on) {
  if (!services_.loginItem) return;
  // The page learns the real state at its next read.
  if (auto error = services_.loginItem->setEnabled(on)) Log::info("login item change failed: " + *error);
}

void GeneralPage::setAwake(bool on) { settings::keepAwake.write(services_.defaults.get(), on); }

// --- Sound and lock ----------------------------------------------------------

SoundAndLockPage::SoundAndLockPage(Services services)
    : SettingsPageModel(services.main), services_(std::move(services)) {}

std::shared_ptr<SoundAndLockPage> SoundAndLockPage::make(Services services) {
  auto page = std::shared_ptr<SoundAndLockPage>(new SoundAndLockPage(std::move(services)));
  page->start(page->services_.defaults, settings::muteMacWhileSending, settings::lockAfterPhoneGoes,
              settings::curtainAllowed);
  return page;
}

SoundAndLockPage::State SoundAndLockPage::read() const {
  const auto* defaults = services_.defaults.get();
  State state;
  state.mute = settings::muteMacWhileSending.read(defaults);
  // Another word, or another type, is automatic, as the server reads it.
  const auto lockWord = settings::lockAfterPhoneGoes.read(defaults);
  state.lockAfter = (lockWord ? lockAfterFromWord(*lockWord) : std::nullopt).value_or(LockAfter::automatic);
  state.curtainAllowed = settings::curtainAllowed.read(defaults);
  return state;
}

void SoundAndLockPage::setMute(bool on) { settings::muteMacWhileSending.write(services_.defaults.get(), on); }

void SoundAndLockPage::setLockAfter(LockAfter choice) {
  settings::lockAfterPhoneGoes.write(services_.defaults.get(), std::string(word(choice)));
  Log::info("lock after the phone goes: " + std::string(word(choice)));
}

void SoundAndLockPage::setCurtain(bool allowed) {
  settings::curtainAllowed.write(services_.defaults.get(), allowed);
  Log::info(std::string("curtain allowed: ") + yesNo(allowed));
}

std::string SoundAndLockPage::lockNote(LockAfter choice) { return LinkSettingsTexts::lockNote(choice); }

// --- Other hosts -------------------------------------------------------------

PeersPage::PeersPage(Services services) : SettingsPageModel(services.main), services_(std::move(services)) {}

std::shared_ptr<PeersPage> PeersPage::make(Services services) {
  auto page = std::shared_ptr<PeersPage>(new PeersPage(std::move(services)));
  page->start(page->services_.defaults, settings::wakeAllowed);
  return page;
}

PeersPage::State PeersPage::read() const {
  State state;
  if (services_.peers) state.peers = services_.peers();
  state.wakeAllowed = settings::wakeAllowed.read(services_.defaults.get());
  return state;
}

void PeersPage::setWakeAllowed(bool allowed) {
  settings::wakeAllowed.write(services_.defaults.get(), allowed);
  Log::info(std::string("wake allowed: ") + yesNo(allowed));
}

void PeersPage::remove(const std::string& id) {
  TAVRIN_ASSERT_ON_QUEUE(main());
  if (services_.removePeer) services_.removePeer(id);
  reload();
}

void PeersPage::checkLocalNetwork(CheckAnswer answer) {
  TAVRIN_ASSERT_ON_QUEUE(main());
  if (!services_.probeLocalNetwork) {
    if (answer) answer(localNetworkText(tavrin::WakeRefusal::noNetwork));
    return;
  }
  // The answer needs nothing of the page: it comes even after the page went.
  services_.probeLocalNetwork([answer = std::move(answer)](std::optional<tavrin::WakeRefusal> refusal) {
    if (answer) answer(localNetworkText(refusal));
  });
}

std::string PeersPage::peerLine(bool live) { return LinkSettingsTexts::peerLine(live); }

std::optional<std::string> PeersPage::localNetworkText(std::optional<tavrin::WakeRefusal> refusal) {
  if (!refusal) return std::nullopt;
  if (*refusal == tavrin::WakeRefusal::denied)
    return "合図を送れませんでした。ファイアウォールなどが、同じネットワークへの送信を止めていないか確かめてください。";
  return "家のネットワークが見つかりません。";
}

// --- Passphrase --------------------------------------------------------------

std::shared_ptr<PassphrasePage> PassphrasePage::make(Services services) {
  auto page = std::shared_ptr<PassphrasePage>(new PassphrasePage(std::move(services)));
  page->start(nullptr);
  return page;
}

void PassphrasePage::regenerate() {
  TAVRIN_ASSERT_ON_QUEUE(main());
  if (services_.regenerate) services_.regenerate();
}

// --- Permissions -------------------------------------------------------------

std::shared_ptr<PermissionsPage> PermissionsPage::make(Services services) {
  auto page = std::shared_ptr<PermissionsPage>(new PermissionsPage(std::move(services)));
  page->start(nullptr);
  return page;
}

PermissionsPage::State PermissionsPage::read() const {
  State state;
  state.screenAllowed = services_.screenAllowed && services_.screenAllowed();
  state.inputAllowed = services_.inputAllowed && services_.inputAllowed();
  return state;
}

void PermissionsPage::openScreenSettings() {
  TAVRIN_ASSERT_ON_QUEUE(main());
  if (services_.openScreenSettings) services_.openScreenSettings();
}

void PermissionsPage::openAccessibilitySettings() {
  TAVRIN_ASSERT_ON_QUEUE(main());
  if (services_.openAccessibilitySettings) services_.openAccessibilitySettings();
}

void PermissionsPage::openGuide() {
  TAVRIN_ASSERT_ON_QUEUE(main());
  if (services_.openGuide) services_.openGuide();
}

// --- Testing -----------------------------------------------------------------

std::shared_ptr<TestingPage> TestingPage::make(Services services) {
  auto page = std::shared_ptr<TestingPage>(new TestingPage(std::move(services)));
  page->start(nullptr);
  return page;
}

TestingPage::State TestingPage::read() const { return {services_.localAllowed && services_.localAllowed()}; }

void TestingPage::setLocal(bool allowed) {
  if (services_.setLocalAllowed) services_.setLocalAllowed(allowed);
}

}  // namespace qel::app
