#pragma once

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/h264_session.h"
#include "core/asio_queue.h"
#include "core/clock.h"
#include "platform/fake/sound_output.h"
#include "platform/linux/beast_network.h"
#include "platform/linux/libav_video_renderer.h"
#include "platform/png_codec.h"
#include "tests/host/x_scene.h"
#include "tests/support/function_session_observer.h"
#include "tests/support/run_on.h"

namespace qel::app {

// The device side of the tray application's tests: one session on its own pool, recording what the host
// said, and the picture it shows.
struct TrayDevice {
  std::shared_ptr<tavrin::ThreadPool> pool = std::make_shared<tavrin::ThreadPool>(2);
  std::shared_ptr<tavrin::AsioQueue> main = tavrin::AsioQueue::make(pool, "device.main");
  std::shared_ptr<platform::VideoRenderer> renderer = platform::linux::LibavVideoRendererFactory().make();
  std::shared_ptr<tavrin::client::H264Session> session;
  std::shared_ptr<tavrin::test::FunctionSessionObserver> events =
      std::make_shared<tavrin::test::FunctionSessionObserver>();
  std::mutex mutex;
  std::vector<tavrin::client::RemoteStatus> statuses;
  std::optional<tavrin::HostInfo> info;
  std::vector<std::pair<bool, std::optional<std::string>>> curtains;
  std::vector<tavrin::FitState> fits;

  ~TrayDevice() {
    if (session) tavrin::test::runOn(*main, [&] { session->disconnect(true); });
    pool->stop();
  }
  void connect(uint16_t port, const std::string& token) {
    tavrin::test::runOn(*main, [&] {
      auto settings = std::make_shared<tavrin::client::StoredClientSettings>();
      settings->quality = tavrin::QualityMode::saver;  // a smaller picture keeps the tests light
      settings->sound = false;
      session = tavrin::client::H264Session::make(
          {main, std::make_shared<tavrin::SystemClock>(), std::make_shared<platform::linux::BeastDialer>(pool), nullptr,
           tavrin::AsioQueue::make(pool, "tavrin.audio.play"), nullptr,
           std::make_shared<platform::fake::SoundOutput>(std::make_shared<tavrin::SystemClock>())},
          tavrin::ConnectionTarget{"127.0.0.1", port, token}, settings, renderer);
      session->setObserver(events);
      events->onStatus = [this](const tavrin::client::RemoteStatus& status) {
        std::lock_guard lock(mutex);
        statuses.push_back(status);
      };
      events->onHostInfo = [this](const tavrin::HostInfo& hostInfo) {
        std::lock_guard lock(mutex);
        info = hostInfo;
      };
      events->onFitState = [this](const tavrin::FitState& state) {
        std::lock_guard lock(mutex);
        fits.push_back(state);
      };
      events->onCurtain = [this](bool on, const std::optional<std::string>& reason) {
        std::lock_guard lock(mutex);
        curtains.emplace_back(on, reason);
      };
      session->connect();
    });
  }
  bool live() {
    std::lock_guard lock(mutex);
    return !statuses.empty() && statuses.back() == tavrin::client::RemoteStatus::live();
  }
  tavrin::HostInfo hostInfo() {
    std::lock_guard lock(mutex);
    return info.value_or(tavrin::HostInfo{});
  }
  size_t fitAnswers() {
    std::lock_guard lock(mutex);
    return fits.size();
  }
  bool offers(const std::string& word) {
    std::lock_guard lock(mutex);
    const auto actions = info ? info->actions.value_or(std::vector<std::string>{}) : std::vector<std::string>{};
    return std::find(actions.begin(), actions.end(), word) != actions.end();
  }
  // Curtain states the host told so far.
  size_t curtainAnswers() {
    std::lock_guard lock(mutex);
    return curtains.size();
  }
  std::optional<std::pair<bool, std::optional<std::string>>> lastCurtain() {
    std::lock_guard lock(mutex);
    if (curtains.empty()) return std::nullopt;
    return curtains.back();
  }
  void setCurtain(bool on, bool block) {
    tavrin::test::runOn(*main, [&] { session->setCurtain(on, block); });
  }
  void sendClipboard(const std::string& text) {
    tavrin::test::runOn(*main, [&] { session->send(tavrin::ClientMessage(tavrin::ClientMessage::Clipboard{text})); });
  }
  void typeKey(uint16_t code) {
    tavrin::test::runOn(*main, [&] {
      session->send(tavrin::ClientMessage(tavrin::ClientMessage::Key{code, true, false, {}}));
      session->send(tavrin::ClientMessage(tavrin::ClientMessage::Key{code, false, false, {}}));
    });
  }
  // The colour the device shows at a fraction of the screen.
  std::optional<tavrin::test::RGB> at(double fx, double fy) {
    const auto picture = tavrin::test::runOn(*main, [&] { return renderer->displayedPicture(); });
    if (!picture) return std::nullopt;
    const int x = std::clamp(static_cast<int>(fx * picture->width()), 0, picture->width() - 1);
    const int y = std::clamp(static_cast<int>(fy * picture->height()), 0, picture->height() - 1);
    return toRGB(*picture, x, y);
  }
  platform::RGBABitmap picture() {
    const auto picture = tavrin::test::runOn(*main, [&] { return renderer->displayedPicture(); });
    if (!picture) return {};
    platform::RGBABitmap bitmap{
        picture->width(), picture->height(), static_cast<size_t>(picture->width()) * 4, false, {}};
    for (int y = 0; y < picture->height(); ++y)
      for (int x = 0; x < picture->width(); ++x) {
        const tavrin::test::RGB c = toRGB(*picture, x, y);
        for (int v : {c.red, c.green, c.blue, 255}) bitmap.pixels.push_back(static_cast<uint8_t>(v));
      }
    return bitmap;
  }
  // BT.709, video range.
  static tavrin::test::RGB toRGB(const platform::Picture& picture, int x, int y) {
    const double luma = 1.164 * (picture.data(0)[y * picture.stride(0) + x] - 16);
    const uint8_t* chroma = picture.data(1) + (y / 2) * picture.stride(1) + (x / 2) * 2;
    const double cb = chroma[0] - 128.0;
    const double cr = chroma[1] - 128.0;
    auto clamp = [](double v) { return std::clamp(static_cast<int>(v + 0.5), 0, 255); };
    return {clamp(luma + 1.793 * cr), clamp(luma - 0.213 * cb - 0.533 * cr), clamp(luma + 2.112 * cb)};
  }
};

}  // namespace qel::app
