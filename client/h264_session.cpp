#include "client/h264_session.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "client/localized.h"
#include "client/stream_endpoint.h"
#include "core/audio_packet.h"
#include "core/clip_image.h"
#include "core/log.h"
#include "core/text.h"
#include "core/wire_limits.h"

namespace tavrin::client {
namespace {

using platform::WebSocketCloseCode;
using platform::WebSocketOpcode;

constexpr double watchdogInterval = 1.0;
constexpr double silenceLimit = 5.0;
constexpr double statsPeriod = 1.9;
constexpr double keyFrameInterval = 1.0;
constexpr size_t maxCursorShapes = 256;
constexpr double maxCursorSide = 256;

const std::string authFailedText = "合言葉が違います。デバイスの一覧から、このパソコンを追加し直してください。";
const std::string replacedText = "ほかの端末に接続が切り替わりました。タップで再接続します。";

// A double from the host as a whole number, when it is finite and fits.
std::optional<int> toInt(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double truncated = std::trunc(value);
  if (truncated < static_cast<double>(std::numeric_limits<int>::min()) ||
      truncated > static_cast<double>(std::numeric_limits<int>::max()))
    return std::nullopt;
  return static_cast<int>(truncated);
}

bool sameFit(const std::optional<FitSize>& a, const std::optional<FitSize>& b) {
  if (!a && !b) return true;
  if (!a || !b) return false;
  return a->sameDesktop(b);
}

}  // namespace

std::shared_ptr<H264Session> H264Session::make(Services services, ConnectionTarget target,
                                               std::shared_ptr<ClientSettings> settings,
                                               std::shared_ptr<platform::VideoRenderer> renderer) {
  auto paths = services.paths;
  std::shared_ptr<H264Session> session(
      new H264Session(std::move(services), std::move(target), std::move(settings), std::move(renderer)));
  std::weak_ptr<H264Session> weak = session;
  session->display_->onNeedKeyFrame = [weak] {
    if (auto self = weak.lock()) self->needKeyFrame();
  };
  session->audio_->onPlayingChanged = [weak](bool playing) {
    if (auto self = weak.lock()) self->tell([playing](auto& o) { o.soundPlaying(playing); });
  };
  if (paths) {
    session->pathMonitor_ = paths->make();
    session->pathMonitor_->start(session->main_, [weak](const platform::NetworkPath& path) {
      if (auto self = weak.lock()) self->pathChanged(path.expensive || path.constrained || path.cellular);
    });
  }
  return session;
}

H264Session::H264Session(Services services, ConnectionTarget target, std::shared_ptr<ClientSettings> settings,
                         std::shared_ptr<platform::VideoRenderer> renderer)
    : main_(std::move(services.main)),
      clock_(std::move(services.clock)),
      documents_(std::move(services.documents)),
      dialer_(std::move(services.dialer)),
      target_(std::move(target)),
      settings_(std::move(settings)),
      display_(std::make_unique<H264Display>(std::move(renderer))),
      audio_(AudioPlayer::make({services.audioQueue ? services.audioQueue : main_, main_, clock_,
                                std::move(services.audioDecoders), std::move(services.soundOutput)})) {
  latencyStart_ = clock_->now();
}

H264Session::~H264Session() {
  if (pathMonitor_) pathMonitor_->cancel();
  watchdog_.cancel();
  retryWork_.cancel();
  imageTimer_.cancel();
  if (task_) task_->close(WebSocketCloseCode::goingAway);
}

// MARK: - Life cycle

void H264Session::connect() {
  if (stoppedForGood_ || task_) return;
  wantsConnection_ = true;
  tell([](auto& o) { o.status(RemoteStatus::connecting()); });
  open();
}

void H264Session::retry() {
  stoppedForGood_ = false;
  attempts_ = 0;
  retryWork_.cancel();
  tearDown(false);
  connect();
}

void H264Session::disconnect(bool leaving) {
  wantsConnection_ = false;
  retryWork_.cancel();
  tearDown(leaving);
}

void H264Session::open() {
  std::optional<StreamEndpoint> endpoint;
  if (dialHost) endpoint = StreamEndpoint::make(*dialHost, target_.port);
  if (!endpoint) endpoint = StreamEndpoint::make(target_.host, target_.port);
  if (!endpoint) {
    Log::info("session: no usable address for the host");
    return;
  }

  ++generation_;
  outbox_.clear();
  sendInFlight_ = false;
  pieceInFlight_ = false;
  display_->reset();
  setInputJapanese(std::nullopt);

  if (task_) task_->close(WebSocketCloseCode::goingAway);
  platform::WebSocketClientOptions options;
  options.maxMessageBytes = 33554432;
  task_ = dialer_->connect(endpoint->host, endpoint->port, endpoint->path, options);

  // Events of this connection carry its generation; once it moved on they do nothing.
  std::weak_ptr<H264Session> weak = weak_from_this();
  const uint64_t generation = generation_;
  auto current = [weak, generation]() -> std::shared_ptr<H264Session> {
    auto self = weak.lock();
    return self && self->generation_ == generation ? self : nullptr;
  };
  platform::WebSocketEvents events;
  // Sound goes to the player straight from the socket's thread, so a busy
  // main queue never holds it up; the main queue still counts its bytes.
  events.onArrival = [player = std::weak_ptr<AudioPlayer>(audio_)](const std::vector<uint8_t>& data,
                                                                   WebSocketOpcode opcode) {
    if (opcode != WebSocketOpcode::binary || data.empty() || data[0] != AudioPacket::tag) return;
    if (auto audio = player.lock()) audio->receive(data);
  };
  events.onMessage = [current](std::vector<uint8_t> data, WebSocketOpcode opcode) {
    if (auto self = current()) self->received(std::move(data), opcode);
  };
  events.onCloseFrame = [current](uint16_t) {
    if (auto self = current()) self->failed();
  };
  events.onFailed = [current](const std::string& error) {
    if (auto self = current()) {
      Log::info("session: connection lost: " + error);
      self->failed();
    }
  };
  task_->start(main_, std::move(events));
  appliedPreset_ = resolve(settings_->qualityMode(), expensiveNetwork_);
  sentLayout_ = settings_->keyboardLayout();
  sentDisplay_ = wantedDisplay();
  cursorShapes_.clear();
  sentFit_ = fitSize_;
  canFit_ = false;

  ClientHello hello;
  hello.token = target_.token;
  hello.config = config(appliedPreset_);
  hello.layout = sentLayout_;
  hello.display = sentDisplay_;
  hello.name = settings_->deviceName();
  if (wantsCursorShapes) hello.cursorShapes = true;
  hello.fit = fitSize_;
  send(ClientMessage::Hello{std::move(hello)});

  startWatchdog();
}

void H264Session::tearDown(bool leaving) {
  audio_->setEnabled(false);
  stopImageUpload();
  incomingImage_ = ClipAssembler();
  sentImages_.reset();
  sentAudio_ = 0;
  hostInfo_.reset();
  ++generation_;
  if (task_) task_->close(leaving ? WebSocketCloseCode::normal : WebSocketCloseCode::goingAway);
  task_.reset();
  outbox_.clear();
  sendInFlight_ = false;
  pieceInFlight_ = false;
  watchdog_.cancel();
  watchdog_ = {};
}

// A send or receive error, a close from the host, or silence.
void H264Session::failed() {
  tearDown(false);
  if (wantsConnection_ && !stoppedForGood_) {
    tell([](auto& o) { o.status(RemoteStatus::reconnecting()); });
    scheduleReconnect();
  }
}

void H264Session::scheduleReconnect() {
  retryWork_.cancel();
  const double delay = std::min(0.5 * std::pow(2.0, std::min(attempts_, 16)), 5.0);
  ++attempts_;
  std::weak_ptr<H264Session> weak = weak_from_this();
  retryWork_ = main_->postAfter(delay, [weak] {
    auto self = weak.lock();
    if (self && self->wantsConnection_ && !self->task_) self->open();
  });
}

void H264Session::stopForGood(const std::string& text) {
  wantsConnection_ = false;
  stoppedForGood_ = true;
  retryWork_.cancel();
  tearDown(false);
  tell([&](auto& o) { o.status(RemoteStatus::stopped(text)); });
}

// MARK: - Outbox

void H264Session::send(ClientMessage message) {
  if (!task_) return;
  auto text = message.encode();
  if (!text) {
    Log::info("session: dropped a message that does not encode: " + std::string(message.caseName()));
    return;
  }
  if (text->size() > static_cast<size_t>(Wire::maxClientMessageBytes)) {
    // The host would close the connection over it; only this one message is lost.
    Log::info("session: dropped a " + std::string(message.caseName()) + " message of " + std::to_string(text->size()) +
              " bytes, more than the host takes");
    return;
  }
  if (const auto kind = InputLatency::kind(message)) latency_.input(*kind, uptime());
  if (!outbox_.empty()) {
    if (auto merged = merge(outbox_.back().message, message)) {
      // A sum that no longer encodes (an overflow) stays two messages.
      if (auto mergedText = merged->encode()) {
        outbox_.back() = {std::move(*merged), std::move(*mergedText)};
        pump();
        return;
      }
    }
  }
  outbox_.push_back({std::move(message), std::move(*text)});
  pump();
}

std::optional<ClientMessage> H264Session::merge(const ClientMessage& last, const ClientMessage& next) {
  if (const auto* a = last.as<ClientMessage::Move>()) {
    if (const auto* b = next.as<ClientMessage::Move>()) return ClientMessage::Move{a->dx + b->dx, a->dy + b->dy};
    return std::nullopt;
  }
  if (last.as<ClientMessage::MoveTo>()) {
    if (const auto* b = next.as<ClientMessage::MoveTo>()) return *b;
    return std::nullopt;
  }
  if (const auto* a = last.as<ClientMessage::Scroll>()) {
    const auto* b = next.as<ClientMessage::Scroll>();
    if (!b) return std::nullopt;
    if (!a->phase && !b->phase) return ClientMessage::Scroll{a->dx + b->dx, a->dy + b->dy, std::nullopt};
    if (a->phase && b->phase && *a->phase == *b->phase && isMiddle(*a->phase))
      return ClientMessage::Scroll{a->dx + b->dx, a->dy + b->dy, a->phase};
  }
  return std::nullopt;
}

void H264Session::pump() {
  if (!sendInFlight_ && task_ && !outbox_.empty()) {
    const std::string text = std::move(outbox_.front().text);
    outbox_.pop_front();
    handingWrite();
    sendInFlight_ = true;
    std::weak_ptr<H264Session> weak = weak_from_this();
    const uint64_t generation = generation_;
    task_->send(std::vector<uint8_t>(text.begin(), text.end()), WebSocketOpcode::text, [weak, generation](bool ok) {
      auto self = weak.lock();
      if (!self || self->generation_ != generation) return;
      self->sendInFlight_ = false;
      self->writeProgress_ = self->uptime();
      if (!ok) return self->failed();
      self->pump();
    });
  }
}

void H264Session::handingWrite() {
  // An idle connection starts the stall clock afresh; a busy one keeps it
  // running from its last progress.
  if (!writing()) writeProgress_ = uptime();
}

// MARK: - Receiving

void H264Session::received(std::vector<uint8_t> data, WebSocketOpcode opcode) {
  lastReceived_ = uptime();
  if (opcode == WebSocketOpcode::text) {
    const auto message =
        ServerMessage::decode(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (message) handle(*message);
    return;
  }
  if (!data.empty() && data[0] == AudioPacket::tag) {
    // Already handed to the player as it arrived.
    bytesThisPeriod_ += static_cast<int64_t>(data.size());
    return;
  }
  if (!data.empty() && data[0] == ClipChunk::tag) return receivedImagePiece(data);
  handleVideo(data);
}

void H264Session::handleVideo(const std::vector<uint8_t>& data) {
  const auto frame = VideoFrame::decode(data);
  if (!frame) return;
  if (frame->width != lastVideoWidth_ || frame->height != lastVideoHeight_) {
    lastVideoWidth_ = frame->width;
    lastVideoHeight_ = frame->height;
    tell([this](auto& o) { o.videoSize(lastVideoWidth_, lastVideoHeight_); });
  }
  latency_.frame(uptime());
  display_->enqueue(*frame);
  send(ClientMessage::Ack{frame->seq});
  ++framesThisPeriod_;
  bytesThisPeriod_ += static_cast<int64_t>(data.size());
}

void H264Session::handle(const ServerMessage& message) {
  using M = ServerMessage;
  std::visit(
      [this](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, M::Hello>) {
          greeted(m.info);
        } else if constexpr (std::is_same_v<T, M::Error>) {
          if (m.reason == "stoppedByUser")
            stopForGood(describe(m.reason));
          else
            tell([&](auto& o) { o.status(RemoteStatus::stopped(describe(m.reason))); });
        } else if constexpr (std::is_same_v<T, M::Pong>) {
          // The host echoes our own uptime; anything else makes no round trip.
          if (const auto ms = toInt((uptime() - m.ts) * 1000); ms && *ms >= 0) roundTripMs_ = *ms;
        } else if constexpr (std::is_same_v<T, M::Cursor>) {
          if (std::isfinite(m.x) && std::isfinite(m.y)) tell([&](auto& o) { o.cursor(m.x, m.y); });
        } else if constexpr (std::is_same_v<T, M::CursorShape>) {
          handleCursorShape(m);
        } else if constexpr (std::is_same_v<T, M::ScreenLocked>) {
          tell([&](auto& o) { o.lockChanged(m.locked); });
        } else if constexpr (std::is_same_v<T, M::Clipboard>) {
          tell([&](auto& o) { o.clipboard(m.text); });
        } else if constexpr (std::is_same_v<T, M::TailnetPeers>) {
          tell([&](auto& o) { o.tailnetPeers(m.peers); });
        } else if constexpr (std::is_same_v<T, M::SoundPaused>) {
          setSoundPaused(m.paused);
        } else if constexpr (std::is_same_v<T, M::InputJapanese>) {
          setInputJapanese(m.japanese);
        } else if constexpr (std::is_same_v<T, M::FitState>) {
          tell([&](auto& o) { o.fitState(m.state); });
        } else if constexpr (std::is_same_v<T, M::Curtain>) {
          tell([&](auto& o) { o.curtain(m.on, m.reason); });
        } else if constexpr (std::is_same_v<T, M::AuthFailed>) {
          stopForGood(localized(authFailedText));
        } else if constexpr (std::is_same_v<T, M::Replaced>) {
          stopForGood(localized(replacedText));
        }
        // Shelf traffic belongs to other connections.
      },
      message.value);
}

void H264Session::greeted(const HostInfo& info) {
  attempts_ = 0;
  sentClipboardSharing_ = settings_->shareClipboard();
  send(ClientMessage::ClipboardSharing{*sentClipboardSharing_});
  hostInfo_ = info;
  canFit_ = info.canFit();
  if (canFit_ && !sameFit(fitSize_, sentFit_)) {
    sentFit_ = fitSize_;
    send(ClientMessage::Fit{fitSize_});
  }
  if (info.displayID) sentDisplay_ = *info.displayID;
  latency_ = InputLatency();
  latencyStart_ = clock_->now();
  // The label ends up in a file name: only what is safe there is kept.
  latencyHost_ = InputLatency::safeLabel(info.os.value_or("mac"));
  sentImages_.reset();
  applyImagesIfNeeded();
  if (soundPaused_) send(ClientMessage::SoundPaused{true});
  sentAudio_ = 0;
  applyAudioIfNeeded();
  if (curtainOn_ && info.supports(HostFeature::curtain)) send(ClientMessage::Curtain{true, curtainBlocksInput_});
  tell([&](auto& o) { o.hostInfo(info); });
  tell([](auto& o) { o.status(RemoteStatus::live()); });
  send(ClientMessage::TailnetPeers{});
}

std::string H264Session::describe(const std::string& code) {
  if (code == "screenRecordingDenied") return localized("パソコンの画面収録が許可されていません。");
  if (code == "noDisplay") return localized("パソコンのディスプレイが見つかりません。");
  if (code == "stoppedByUser") return localized("パソコンで画面の共有が止められました。");
  if (code == "locked")
    return localized("画面がロックされています。パソコンでロックを外してから、もう一度つないでください。");
  return localizedFormat("パソコンの画面を取得できません（%@）。", code);
}

// MARK: - Watchdog and statistics

void H264Session::startWatchdog() {
  watchdog_.cancel();
  lastReceived_ = periodStart_ = uptime();
  framesThisPeriod_ = 0;
  bytesThisPeriod_ = 0;
  std::weak_ptr<H264Session> weak = weak_from_this();
  watchdog_ = main_->every(watchdogInterval, [weak] {
    if (auto self = weak.lock()) self->tick();
  });
}

void H264Session::tick() {
  const double now = uptime();
  if (now - lastReceived_ > silenceLimit) {
    Log::info("session: nothing from the host for more than 5 s");
    failed();
    return;
  }
  if (writing() && now - writeProgress_ > writeStallLimit) {
    Log::info("session: nothing has been written for more than 10 s");
    failed();
    return;
  }
  if (now - periodStart_ < statsPeriod) return;

  send(ClientMessage::Ping{now});
  int delayMs = 0;
  int dropouts = 0;
  int maxGapMs = 0;
  {
    std::lock_guard lock(audio_->statsLock);
    delayMs = audio_->delayMs;
    dropouts = audio_->dropouts;
    maxGapMs = audio_->maxGapMs;
    audio_->maxGapMs = 0;
  }
  const auto [answerMs, stallMs] = latency_.takePeriod();
  if (settings_->writesLatencyLog()) {
    // A report that cannot be written is tried again once something new was measured.
    if (auto summary = latency_.takeSummary(latencyHost_, latencyStart_))
      InputLatency::write(documents_, *summary, InputLatency::fileName(latencyHost_, latencyStart_));
  }
  {
    const double elapsed = std::max(now - periodStart_, 0.001);
    StreamStats stats;
    stats.title = std::string(title(appliedPreset_));
    stats.framesPerSecond = static_cast<int>(std::lround(framesThisPeriod_ / elapsed));
    stats.megabitsPerSecond = static_cast<double>(bytesThisPeriod_) * 8 / elapsed / 1'000'000;
    stats.roundTripMs = roundTripMs_;
    if (sentAudio_ >= 1) stats.audioDelayMs = delayMs;
    stats.audioDropouts = dropouts;
    stats.audioMaxGapMs = maxGapMs;
    stats.answerMs = answerMs;
    stats.stallMs = stallMs;
    tell([&](auto& o) { o.stats(stats); });
  }
  periodStart_ = now;
  framesThisPeriod_ = 0;
  bytesThisPeriod_ = 0;
}

void H264Session::needKeyFrame() {
  const double now = uptime();
  if (now - lastKeyFrameRequest_ <= keyFrameInterval) return;
  lastKeyFrameRequest_ = now;
  send(ClientMessage::Refresh{});
}

// MARK: - Negotiation

void H264Session::pathChanged(bool expensive) {
  if (expensive == expensiveNetwork_) return;
  expensiveNetwork_ = expensive;
  applyQualityIfNeeded();
  applyImagesIfNeeded();
}

double H264Session::maxSoundDelay() const { return settings_->lowSoundDelay() ? 0.15 : 0.45; }

void H264Session::applyQualityIfNeeded() {
  const auto preset = resolve(settings_->qualityMode(), expensiveNetwork_);
  if (preset == appliedPreset_) return;
  appliedPreset_ = preset;
  send(ClientMessage::Config{config(preset)});
  applyAudioIfNeeded();
}

void H264Session::applyAudioIfNeeded() {
  if (!task_ || !hostInfo_) return;
  const int rate = !settings_->soundOn() || soundPaused_ ? 0 : audioKbps(appliedPreset_);
  if (rate == sentAudio_) return;
  sentAudio_ = rate;
  audio_->setMaxDelay(maxSoundDelay());
  audio_->setEnabled(sentAudio_ >= 1 && !soundHushed_);
  send(ClientMessage::Audio{rate});
}

void H264Session::applyImagesIfNeeded() {
  if (!task_ || !hostInfo_) return;
  const bool allowed = imagesAllowed();
  if (!allowed) stopImageUpload();
  if (sentImages_ && *sentImages_ == allowed) return;
  sentImages_ = allowed;
  send(ClientMessage::ClipboardImages{allowed});
}

void H264Session::settingsChanged() {
  applyQualityIfNeeded();
  applyAudioIfNeeded();
  audio_->setMaxDelay(maxSoundDelay());
  applyImagesIfNeeded();
  if (sentClipboardSharing_ && *sentClipboardSharing_ != settings_->shareClipboard()) {
    sentClipboardSharing_ = settings_->shareClipboard();
    send(ClientMessage::ClipboardSharing{*sentClipboardSharing_});
  }
  if (task_) {
    if (const auto id = shownID(wantedDisplay()); id && *id != sentDisplay_) {
      sentDisplay_ = *id;
      send(ClientMessage::Display{*id});
    }
  }
  if (settings_->keyboardLayout() != sentLayout_) {
    sentLayout_ = settings_->keyboardLayout();
    send(ClientMessage::SetLayout{sentLayout_});
  }
}

// MARK: - Session features

uint32_t H264Session::wantedDisplay() const {
  const std::string key = settings_->displayKey(target_.host);
  if (key == "all") return ClientHello::allDisplays;
  if (key.empty() || key.size() > 10) return 0;
  uint64_t value = 0;
  for (char c : key) {
    if (!text::isASCIIDigit(c)) return 0;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value > std::numeric_limits<uint32_t>::max() ? 0 : static_cast<uint32_t>(value);
}

bool H264Session::showsAllOffered() const {
  if (!hostInfo_ || !hostInfo_->displays || hostInfo_->displays->size() < 2 || !hostInfo_->actions) return false;
  const auto& actions = *hostInfo_->actions;
  return std::find(actions.begin(), actions.end(), tavrin::HostInfo::allDisplays) != actions.end();
}

std::optional<uint32_t> H264Session::shownID(uint32_t id) const {
  if (!hostInfo_ || !hostInfo_->displays) return id;
  const auto& displays = *hostInfo_->displays;
  if (id == ClientHello::allDisplays) return showsAllOffered() ? std::optional<uint32_t>(id) : std::nullopt;
  if (id != 0) {
    for (const auto& display : displays)
      if (display.id == id) return id;
    return std::nullopt;
  }
  for (const auto& display : displays)
    if (display.isMain) return display.id;
  return 0;
}

std::vector<DisplayChoice> H264Session::displayChoices() const {
  if (!hostInfo_ || !hostInfo_->displays || hostInfo_->displays->size() < 2) return {};
  std::vector<DisplayChoice> choices;
  if (showsAllOffered()) choices.push_back({DisplayChoice::allKey, localized("すべて並べて表示")});
  int externals = 0;
  for (const auto& display : *hostInfo_->displays) {
    std::string title = display.isBuiltIn ? localized("内蔵ディスプレイ")
                                          : localizedFormat("外部ディスプレイ %@", std::to_string(++externals));
    // A size that is no whole number leaves the title with the name alone.
    const auto width = toInt(display.width);
    const auto height = toInt(display.height);
    if (width && height) title += "  " + std::to_string(*width) + "×" + std::to_string(*height);
    if (display.isMain) title += localized("（メイン）");
    choices.push_back({std::to_string(display.id), std::move(title)});
  }
  return choices;
}

std::string H264Session::currentDisplayKey() const {
  if (!hostInfo_) return {};
  if (const auto id = hostInfo_->displayID)
    return *id == ClientHello::allDisplays ? std::string(DisplayChoice::allKey) : std::to_string(*id);
  if (hostInfo_->displays)
    for (const auto& display : *hostInfo_->displays)
      if (display.isMain) return std::to_string(display.id);
  return {};
}

void H264Session::setFit(std::optional<FitSize> size) {
  fitSize_ = size;
  if (!task_ || !hostInfo_ || !canFit_) return;
  if (sameFit(size, sentFit_)) return;
  sentFit_ = size;
  send(ClientMessage::Fit{size});
}

void H264Session::setCurtain(bool on, bool blockInput) {
  const bool same = on == curtainOn_ && blockInput == curtainBlocksInput_;
  curtainOn_ = on;
  curtainBlocksInput_ = blockInput;
  if (same || !task_ || !hostInfo_) return;
  if (hostInfo_->supports(HostFeature::curtain)) send(ClientMessage::Curtain{on, blockInput});
}

void H264Session::setSoundPaused(bool paused) {
  if (paused == soundPaused_) return;
  soundPaused_ = paused;
  tell([paused](auto& o) { o.soundPaused(paused); });
  if (task_ && hostInfo_) send(ClientMessage::SoundPaused{paused});
  applyAudioIfNeeded();
}

void H264Session::setSoundHushed(bool hushed) {
  if (hushed == soundHushed_) return;
  soundHushed_ = hushed;
  audio_->setEnabled(!hushed && sentAudio_ > 0);
}

bool H264Session::imagesAllowed() const {
  return settings_->shareClipboardImages() && !(expensiveNetwork_ && settings_->skipImagesOnExpensiveNetwork());
}

bool H264Session::sendClipboardImage(const Bytes& bytes, ClipImageFormat format) {
  if (!task_ || !hostInfo_ || !imagesAllowed()) return false;
  ++nextTransfer_;  // wraps; the first upload of a session is transfer 1
  const auto pieces = ClipImage::chunks(bytes, format, nextTransfer_);
  // A newer picture replaces what is left of an upload in progress; with no
  // pieces that upload's timer ends at its next tick.
  outgoingImage_.assign(pieces.begin(), pieces.end());
  outgoingPieces_ = pieces.size();
  if (pieces.empty()) return false;
  imageTimer_.cancel();
  imageTimer_ = main_->every(imagePieceInterval, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->sendImagePiece();
  });
  return true;
}

void H264Session::sendImagePiece() {
  if (!task_ || outgoingImage_.empty()) return stopImageUpload();
  // One piece at a time: on a slow uplink the pieces would otherwise pile up
  // in the connection's one write queue, and every text frame after them
  // (a key, an acknowledgement, a ping) would wait behind them all.
  if (pieceInFlight_) return;
  // Straight on the connection, not through the outbox of text frames: the
  // connection writes its messages one at a time, in the order given, so a
  // piece never overlaps the text frame in flight.
  handingWrite();
  pieceInFlight_ = true;
  task_->send(outgoingImage_.front().encoded(), WebSocketOpcode::binary,
              [weak = weak_from_this(), generation = generation_](bool ok) {
                auto self = weak.lock();
                if (!self || self->generation_ != generation) return;
                self->pieceInFlight_ = false;
                self->writeProgress_ = self->uptime();
                if (!ok) self->failed();
              });
  outgoingImage_.pop_front();
  if (outgoingPieces_ <= 1) return;
  std::optional<double> progress;
  if (!outgoingImage_.empty()) progress = double(outgoingPieces_ - outgoingImage_.size()) / double(outgoingPieces_);
  tell([progress](auto& o) { o.imageUpload(progress); });
}

void H264Session::receivedImagePiece(const std::vector<uint8_t>& data) {
  auto piece = ClipChunk::decode(data);
  if (!piece) return;
  auto picture = incomingImage_.add(std::move(*piece));
  if (picture) tell([&](auto& o) { o.clipboardImage(picture->data, picture->format); });
}

void H264Session::stopImageUpload() {
  const bool running = imageTimer_.valid() && !imageTimer_.cancelled();
  imageTimer_.cancel();
  imageTimer_ = {};
  outgoingImage_.clear();
  if (running) tell([](auto& o) { o.imageUpload(std::nullopt); });
}

void H264Session::setInputJapanese(std::optional<bool> value) {
  if (value == inputJapanese_) return;
  inputJapanese_ = value;
  tell([value](auto& o) { o.inputJapanese(value); });
}

void H264Session::handleCursorShape(const ServerMessage::CursorShape& shape) {
  if (shape.png) {
    auto png = base64::decode(*shape.png);
    if (png && png->size() <= CursorShapeImage::maxBytes && cursorShapes_.size() < maxCursorShapes)
      cursorShapes_[shape.id] = std::move(*png);
  }
  const auto cached = cursorShapes_.find(shape.id);
  if (cached == cursorShapes_.end()) return;
  // Sizes and hot spots are checked before use: a NaN passes every comparison.
  const bool sizeOK = std::isfinite(shape.width) && std::isfinite(shape.height) && shape.width > 0 &&
                      shape.width <= maxCursorSide && shape.height > 0 && shape.height <= maxCursorSide;
  if (!sizeOK || !std::isfinite(shape.hotX) || !std::isfinite(shape.hotY)) return;
  const CursorShapeImage image{shape.id,
                               cached->second,
                               shape.width,
                               shape.height,
                               std::clamp(shape.hotX, 0.0, shape.width),
                               std::clamp(shape.hotY, 0.0, shape.height)};
  tell([&](auto& o) { o.cursorShape(image); });
}

}  // namespace tavrin::client
