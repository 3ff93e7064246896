#pragma once

#include <mutex>

#include "core/clock.h"
#include "platform/environment.h"
#include "platform/linux/aac_converter.h"
#include "platform/linux/beast_http_client.h"
#include "platform/linux/beast_network.h"
#include "platform/linux/ewmh.h"
#include "platform/linux/file_defaults.h"
#include "platform/linux/file_keychain.h"
#include "platform/linux/fixed_network_path.h"
#include "platform/linux/libav_aac_decoder.h"
#include "platform/linux/libav_video_renderer.h"
#include "platform/linux/network_interfaces.h"
#include "platform/linux/pulse_sound_output.h"
#include "platform/linux/system_host_names.h"
#include "platform/linux/udp_sender.h"
#include "platform/linux/vips_image_codec.h"
#include "platform/linux/widget_center.h"
#include "platform/linux/x11_cursor_source.h"
#include "platform/linux/x264_video_encoder.h"

namespace platform::linux {

// The real backends of this operating system: X11 when a display is
// reachable, a synthetic screen otherwise.
class Environment : public platform::Environment {
 public:
  // `display` names the X display the backends use; empty means $DISPLAY.
  explicit Environment(Paths paths = Paths::fromProcess(), std::string display = {})
      : paths_(std::move(paths)), display_(std::move(display)) {}
  std::string name() const override { return "linux"; }
  // Whether the X display `display` ($DISPLAY when empty) answers now.
  static bool displayReachable(const std::string& display = {});
  const Paths& paths() const override { return paths_; }
  std::shared_ptr<platform::Keychain> keychain() override { return keychain_; }
  // Read from its file at the first call.
  std::shared_ptr<platform::Defaults> defaults() override;
  std::shared_ptr<platform::NetworkInterfaces> networkInterfaces() override { return interfaces_; }
  std::shared_ptr<DisplayServices> displayServices() override;
  std::shared_ptr<ChildProcess> childProcess() override;
  // Real datagrams: never for a test, which takes the fake's loopback one.
  std::shared_ptr<platform::UdpSender> udpSender() override { return udp_; }
  // RandR on the X display; without one, nothing can be fitted.
  std::shared_ptr<DisplayConfiguration> displayConfiguration() override;

  // Size of the one display of the synthetic screen.
  static constexpr int syntheticWidth = 1920;
  static constexpr int syntheticHeight = 1080;
  std::shared_ptr<VideoEncoderFactory> videoEncoders() override {
    return std::make_shared<X264VideoEncoderFactory>(std::make_shared<tavrin::SystemClock>());
  }
  // On the environment's X display; one source (one connection) for everyone
  // who asks. Without a display that takes input: the pointer where the
  // device's input left it, and no cursor picture.
  std::shared_ptr<CursorSource> cursorSource() override;
  // X11 when the display is reachable, the synthetic screen otherwise.
  std::shared_ptr<CaptureBackend> captureBackend() override;

  std::shared_ptr<platform::AudioConverterFactory> audioConverters() override {
    return std::make_shared<AacConverterFactory>();
  }
  // The desktop's sound server (its one connection for everyone who asks),
  // its record of moved sound in the data folder, its guard the program
  // "tavrin-sound-guard" beside this process's own.
  std::shared_ptr<platform::AudioSystem> audioSystem() override;

  // XTest on the X display when one is reachable; otherwise events go nowhere.
  std::shared_ptr<platform::EventPoster> eventPoster() override;
  std::shared_ptr<platform::KeyboardHardware> keyboardHardware() override;
  std::shared_ptr<platform::InputSources> inputSources() override;
  // The host has said that IBus does not answer; the sources, made later,
  // do not say it again. Before the first inputSources().
  void ibusSilenceSaid() { ibusSilenceSaid_ = true; }
  // On a connection of its own; nothing without a display.
  std::shared_ptr<platform::KeyLayout> keyLayout() override;
  // On a connection of their own to the X display (one for the three);
  // nothing without a display.
  std::shared_ptr<platform::Spaces> spaces() override;
  std::shared_ptr<platform::Workspace> workspace() override;
  std::shared_ptr<platform::ScreenLocker> screenLocker() override;
  // The sound server's outputs through the sound capture's connection.
  std::shared_ptr<platform::OutputMute> outputMute() override;
  // XInput2 on the X display, its record in the data folder, its guard the
  // program "tavrin-input-guard" beside this process's own.
  std::shared_ptr<platform::InputBlocker> inputBlocker(tavrin::QueuePtr main) override;

  std::shared_ptr<VideoRendererFactory> videoRenderers() override {
    return std::make_shared<LibavVideoRendererFactory>();
  }
  std::shared_ptr<WebSocketDialer> webSocketDialer(std::shared_ptr<tavrin::ThreadPool> pool) override {
    return std::make_shared<BeastDialer>(std::move(pool));
  }
  // No cost of the network path is read on this system: it counts as an ordinary one.
  std::shared_ptr<NetworkPathMonitorFactory> networkPaths() override {
    return std::make_shared<FixedNetworkPathFactory>();
  }
  std::shared_ptr<AacDecoderFactory> aacDecoders() override { return std::make_shared<LibavAacDecoderFactory>(); }
  // PulseAudio: ALSA's null device would not pace playback when no sound card is there.
  std::shared_ptr<SoundOutputFactory> soundOutputs() override { return std::make_shared<PulseSoundOutputFactory>(); }
  std::shared_ptr<WebSocketNetwork> webSocketNetwork(std::shared_ptr<tavrin::ThreadPool> pool) override {
    return std::make_shared<BeastNetwork>(std::move(pool));
  }
  // libvips, started on first use.
  std::shared_ptr<ImageCodec> imageCodec() override;
  // PRETTY_HOSTNAME of /etc/machine-info and the kernel's host name.
  std::shared_ptr<HostNames> hostNames() override { return std::make_shared<SystemHostNames>(); }
  // HTTPS only, verified against the system's trust store.
  std::shared_ptr<HttpClient> httpClient(std::shared_ptr<tavrin::ThreadPool> pool) override {
    return std::make_shared<BeastHttpClient>(std::move(pool));
  }
  std::shared_ptr<platform::WidgetCenter> widgetCenter() override { return std::make_shared<WidgetCenter>(); }

 private:
  // inputSources() under the lock.
  std::shared_ptr<platform::InputSources> inputSourcesLocked();
  Paths paths_;
  // One keychain object per file, so its lock covers every user in the process.
  std::shared_ptr<FileKeychain> keychain_ = std::make_shared<FileKeychain>(paths_.keychainFile());
  std::shared_ptr<NetworkInterfaces> interfaces_ = std::make_shared<NetworkInterfaces>();
  std::shared_ptr<UdpSender> udp_ = std::make_shared<UdpSender>();
  std::mutex mutex_;
  std::shared_ptr<ImageCodec> imageCodec_;
  std::shared_ptr<FileDefaults> defaults_;
  std::shared_ptr<DisplayServices> displays_;
  std::shared_ptr<DisplayConfiguration> displayConfiguration_;
  std::shared_ptr<ChildProcess> children_;
  std::string display_;
  std::shared_ptr<platform::EventPoster> eventPoster_;
  // The event poster reaches no display.
  bool postsNowhere_ = false;
  std::shared_ptr<platform::KeyboardHardware> keyboardHardware_;
  std::shared_ptr<platform::InputSources> inputSources_;
  bool ibusSilenceSaid_ = false;
  std::shared_ptr<platform::KeyLayout> keyLayout_;
  bool keyLayoutTried_ = false;
  // The desktop's connection, opened at the first call; under mutex_.
  std::shared_ptr<Ewmh> desktop();
  std::shared_ptr<Ewmh> ewmh_;
  bool ewmhTried_ = false;
  std::shared_ptr<platform::Spaces> spaces_;
  std::shared_ptr<platform::Workspace> workspace_;
  std::shared_ptr<platform::ScreenLocker> locker_;
  std::shared_ptr<platform::OutputMute> outputMute_;
  std::shared_ptr<platform::InputBlocker> inputBlocker_;
  std::shared_ptr<CaptureBackend> capture_;
  std::shared_ptr<CursorSource> cursor_;
  // The synthetic screen's timers.
  std::shared_ptr<tavrin::ThreadPool> capturePool_;
  std::shared_ptr<platform::AudioSystem> audioSystemLocked();
  std::shared_ptr<platform::AudioSystem> audioSystem_;
  std::shared_ptr<tavrin::ThreadPool> soundPool_;
};

}  // namespace platform::linux
