#pragma once

#include "platform/environment.h"
#include "platform/fake/aac_decoder.h"
#include "platform/fake/audio_converter.h"
#include "platform/fake/audio_system.h"
#include "platform/fake/capture_backend.h"
#include "platform/fake/child_process.h"
#include "platform/fake/cursor_source.h"
#include "platform/fake/defaults.h"
#include "platform/fake/display_configuration.h"
#include "platform/fake/display_services.h"
#include "platform/fake/event_poster.h"
#include "platform/fake/host_names.h"
#include "platform/fake/http_client.h"
#include "platform/fake/image_codec.h"
#include "platform/fake/input_blocker.h"
#include "platform/fake/input_sources.h"
#include "platform/fake/key_layout.h"
#include "platform/fake/keyboard_hardware.h"
#include "platform/fake/keychain.h"
#include "platform/fake/network_interfaces.h"
#include "platform/fake/network_path_monitor.h"
#include "platform/fake/output_mute.h"
#include "platform/fake/screen_locker.h"
#include "platform/fake/sound_output.h"
#include "platform/fake/spaces.h"
#include "platform/fake/udp_sender.h"
#include "platform/fake/video_encoder.h"
#include "platform/fake/video_renderer.h"
#include "platform/fake/web_socket.h"
#include "platform/fake/web_socket_dialer.h"
#include "platform/fake/widget_center.h"
#include "platform/fake/workspace.h"

namespace platform::fake {

// Stand-ins for every operating-system service: in memory, deterministic and
// scriptable by tests.
class Environment : public platform::Environment {
 public:
  explicit Environment(Paths paths = Paths::under("/nonexistent/tavrin-fake")) : paths_(std::move(paths)) {}
  std::string name() const override { return "fake"; }
  const Paths& paths() const override { return paths_; }
  std::shared_ptr<platform::Keychain> keychain() override { return keychain_; }
  std::shared_ptr<platform::Defaults> defaults() override { return defaults_; }
  std::shared_ptr<platform::NetworkInterfaces> networkInterfaces() override { return interfaces_; }

  // The stand-ins themselves, for scripting.
  const std::shared_ptr<Keychain>& fakeKeychain() const { return keychain_; }
  const std::shared_ptr<Defaults>& fakeDefaults() const { return defaults_; }
  const std::shared_ptr<NetworkInterfaces>& fakeInterfaces() const { return interfaces_; }
  std::shared_ptr<platform::DisplayServices> displayServices() override { return displays; }
  std::shared_ptr<platform::ChildProcess> childProcess() override { return children; }
  std::shared_ptr<platform::UdpSender> udpSender() override { return udp; }
  std::shared_ptr<platform::DisplayConfiguration> displayConfiguration() override { return displayConfig; }

  // The stand-ins themselves, for tests to script and inspect.
  const std::shared_ptr<DisplayServices> displays = std::make_shared<DisplayServices>();
  const std::shared_ptr<ChildProcess> children = std::make_shared<ChildProcess>();
  // Datagrams are recorded and sent only to a loopback port of the test's.
  const std::shared_ptr<UdpSender> udp = std::make_shared<UdpSender>();
  const std::shared_ptr<DisplayConfiguration> displayConfig = std::make_shared<DisplayConfiguration>(displays);
  std::shared_ptr<platform::VideoEncoderFactory> videoEncoders() override { return encoders_; }
  std::shared_ptr<platform::CursorSource> cursorSource() override { return cursor_; }
  std::shared_ptr<platform::CaptureBackend> captureBackend() override { return capture; }
  // The scripted capture framework.
  const std::shared_ptr<CaptureBackend> capture = CaptureBackend::make();

  // The stand-ins themselves, for tests to script and inspect.
  const std::shared_ptr<VideoEncoderFactory>& fakeEncoders() const { return encoders_; }
  const std::shared_ptr<CursorSource>& fakeCursor() const { return cursor_; }

  std::shared_ptr<platform::AudioConverterFactory> audioConverters() override { return audioConverters_; }
  std::shared_ptr<platform::AudioSystem> audioSystem() override { return audioSystem_; }
  AudioConverterFactory& fakeAudioConverters() { return *audioConverters_; }
  AudioSystem& fakeAudioSystem() { return *audioSystem_; }

  std::shared_ptr<platform::EventPoster> eventPoster() override { return events_; }
  std::shared_ptr<platform::KeyboardHardware> keyboardHardware() override { return keyboards_; }
  std::shared_ptr<platform::InputSources> inputSources() override { return sources_; }

  // The same services with their scripting side.
  const std::shared_ptr<EventPoster>& events() const { return events_; }
  const std::shared_ptr<KeyboardHardware>& keyboards() const { return keyboards_; }
  const std::shared_ptr<InputSources>& sources() const { return sources_; }

  std::shared_ptr<platform::Spaces> spaces() override { return fakeSpaces; }
  std::shared_ptr<platform::Workspace> workspace() override { return fakeWorkspace; }
  std::shared_ptr<platform::KeyLayout> keyLayout() override { return fakeKeyLayout; }
  std::shared_ptr<platform::ScreenLocker> screenLocker() override { return fakeLocker; }
  // The desktop's stand-ins; a test empties them for a system without a
  // display server.
  std::shared_ptr<Spaces> fakeSpaces = std::make_shared<Spaces>();
  std::shared_ptr<Workspace> fakeWorkspace = std::make_shared<Workspace>();
  std::shared_ptr<KeyLayout> fakeKeyLayout = std::make_shared<KeyLayout>();
  std::shared_ptr<ScreenLocker> fakeLocker = std::make_shared<ScreenLocker>();
  std::shared_ptr<platform::OutputMute> outputMute() override { return fakeOutputs; }
  // The sound outputs: none, and no default, until a test adds them.
  std::shared_ptr<OutputMute> fakeOutputs = std::make_shared<OutputMute>();
  std::shared_ptr<platform::InputBlocker> inputBlocker(tavrin::QueuePtr) override { return fakeBlocker; }
  std::shared_ptr<InputBlocker> fakeBlocker = std::make_shared<InputBlocker>();

  std::shared_ptr<platform::VideoRendererFactory> videoRenderers() override { return renderers; }
  std::shared_ptr<platform::WebSocketDialer> webSocketDialer(std::shared_ptr<tavrin::ThreadPool>) override {
    return dialer;
  }
  std::shared_ptr<platform::NetworkPathMonitorFactory> networkPaths() override { return pathMonitors; }
  std::shared_ptr<platform::AacDecoderFactory> aacDecoders() override { return aacDecoderFactory; }
  std::shared_ptr<platform::SoundOutputFactory> soundOutputs() override { return soundOutputFactory; }
  std::shared_ptr<platform::WebSocketNetwork> webSocketNetwork(std::shared_ptr<tavrin::ThreadPool>) override {
    return network;
  }

  // The same services with their scripting side.
  const std::shared_ptr<VideoRendererFactory> renderers = std::make_shared<VideoRendererFactory>();
  const std::shared_ptr<WebSocketDialer> dialer = std::make_shared<WebSocketDialer>();
  const std::shared_ptr<NetworkPathMonitorFactory> pathMonitors = std::make_shared<NetworkPathMonitorFactory>();
  const std::shared_ptr<AacDecoderFactory> aacDecoderFactory = std::make_shared<AacDecoderFactory>();
  const std::shared_ptr<SoundOutputFactory> soundOutputFactory = std::make_shared<SoundOutputFactory>();
  const std::shared_ptr<WebSocketNetwork> network = std::make_shared<WebSocketNetwork>();

  std::shared_ptr<platform::ImageCodec> imageCodec() override { return images; }
  // The scripted picture codec.
  const std::shared_ptr<ImageCodec> images = std::make_shared<ImageCodec>();

  std::shared_ptr<platform::HostNames> hostNames() override { return names; }
  // The scripted machine names.
  const std::shared_ptr<HostNames> names = std::make_shared<HostNames>();
  std::shared_ptr<platform::HttpClient> httpClient(std::shared_ptr<tavrin::ThreadPool>) override { return http; }
  // The recording HTTP client.
  const std::shared_ptr<HttpClient> http = std::make_shared<HttpClient>();
  std::shared_ptr<platform::WidgetCenter> widgetCenter() override { return widgets; }
  // Counts the widgets' reloads.
  const std::shared_ptr<WidgetCenter> widgets = std::make_shared<WidgetCenter>();

 private:
  Paths paths_;
  std::shared_ptr<Keychain> keychain_ = std::make_shared<Keychain>();
  std::shared_ptr<Defaults> defaults_ = std::make_shared<Defaults>();
  std::shared_ptr<NetworkInterfaces> interfaces_ = std::make_shared<NetworkInterfaces>();
  std::shared_ptr<VideoEncoderFactory> encoders_ = std::make_shared<VideoEncoderFactory>();
  std::shared_ptr<CursorSource> cursor_ = std::make_shared<CursorSource>();
  std::shared_ptr<AudioConverterFactory> audioConverters_ = std::make_shared<AudioConverterFactory>();
  std::shared_ptr<AudioSystem> audioSystem_ = std::make_shared<AudioSystem>();
  std::shared_ptr<EventPoster> events_ = std::make_shared<EventPoster>();
  std::shared_ptr<KeyboardHardware> keyboards_ = std::make_shared<KeyboardHardware>();
  std::shared_ptr<InputSources> sources_ = std::make_shared<InputSources>();
};

}  // namespace platform::fake
