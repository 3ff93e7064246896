#pragma once

#include <memory>
#include <string>

#include "core/queue.h"
#include "platform/aac_decoder.h"
#include "platform/audio_converter.h"
#include "platform/audio_system.h"
#include "platform/capture_backend.h"
#include "platform/child_process.h"
#include "platform/cursor_source.h"
#include "platform/defaults.h"
#include "platform/display_configuration.h"
#include "platform/display_services.h"
#include "platform/event_poster.h"
#include "platform/host_names.h"
#include "platform/http_client.h"
#include "platform/image_codec.h"
#include "platform/input_blocker.h"
#include "platform/input_sources.h"
#include "platform/key_layout.h"
#include "platform/keyboard_hardware.h"
#include "platform/keychain.h"
#include "platform/network_interfaces.h"
#include "platform/network_path_monitor.h"
#include "platform/output_mute.h"
#include "platform/paths.h"
#include "platform/screen_locker.h"
#include "platform/sound_output.h"
#include "platform/spaces.h"
#include "platform/udp_sender.h"
#include "platform/video_encoder.h"
#include "platform/video_renderer.h"
#include "platform/web_socket.h"
#include "platform/web_socket_client.h"
#include "platform/widget_center.h"
#include "platform/workspace.h"

namespace tavrin {
class ThreadPool;
}

namespace platform {

// Creates every operating-system service the system uses. The fake
// environment gives deterministic stand-ins a test can script; the Linux
// environment gives the real backends. Services are added one at a time as
// the subsystems that need them arrive. Each service is made once per
// environment and shared.
class Environment {
 public:
  virtual ~Environment() = default;
  virtual std::string name() const = 0;
  // Where this environment keeps its files.
  virtual const Paths& paths() const = 0;

  // Secret items (the token, peer passes).
  virtual std::shared_ptr<Keychain> keychain() = 0;
  // The user's preferences.
  virtual std::shared_ptr<Defaults> defaults() = 0;
  // The system's interface-address list.
  virtual std::shared_ptr<NetworkInterfaces> networkInterfaces() = 0;
  // The display list, shared by everyone who asks.
  virtual std::shared_ptr<DisplayServices> displayServices() = 0;
  // Display modes, mirroring and virtual displays, for fitting the desktop
  // to a device; on the same display ids as displayServices().
  virtual std::shared_ptr<DisplayConfiguration> displayConfiguration() = 0;
  // Starts command-line tools (the Tailscale listing).
  virtual std::shared_ptr<ChildProcess> childProcess() = 0;
  // Sends UDP datagrams through one interface (wake-on-LAN broadcasts).
  virtual std::shared_ptr<UdpSender> udpSender() = 0;

  // Makes the H.264 sessions of the video pipeline.
  virtual std::shared_ptr<VideoEncoderFactory> videoEncoders() = 0;
  // The system cursor and the pointer position.
  virtual std::shared_ptr<CursorSource> cursorSource() = 0;
  // The screen-capture framework: displays, windows and capture streams.
  virtual std::shared_ptr<CaptureBackend> captureBackend() = 0;

  // Makes the AAC converters of the sound stream.
  virtual std::shared_ptr<AudioConverterFactory> audioConverters() = 0;
  // The process-tap layer, or nothing where this system cannot tap its own
  // sound output (the capture then takes sound as on a system too old to tap).
  virtual std::shared_ptr<AudioSystem> audioSystem() = 0;

  // Input: where synthesized events go, the keyboard types, the input sources.
  virtual std::shared_ptr<EventPoster> eventPoster() = 0;
  virtual std::shared_ptr<KeyboardHardware> keyboardHardware() = 0;
  virtual std::shared_ptr<InputSources> inputSources() = 0;
  // What the keys of the keyboard type in its current layout, for naming
  // them; nothing without a display server.
  virtual std::shared_ptr<KeyLayout> keyLayout() = 0;
  // The desktop as a whole: virtual desktops, the front application and
  // showing the desktop, and locking the screen. Each is nothing without a
  // display server; what the window manager offers, each of them tells.
  virtual std::shared_ptr<Spaces> spaces() = 0;
  virtual std::shared_ptr<Workspace> workspace() = 0;
  virtual std::shared_ptr<ScreenLocker> screenLocker() = 0;
  // The mute of the sound outputs; nothing where none can be reached.
  virtual std::shared_ptr<OutputMute> outputMute() = 0;
  // What stops the local keys and mice under the curtain, reporting on
  // `main` (the main queue); nothing without a display server. Made at the
  // first call.
  virtual std::shared_ptr<InputBlocker> inputBlocker(tavrin::QueuePtr main) = 0;

  // The device side of a session: picture renderers, the WebSocket client
  // (its sockets run on `pool`) and the network path's cost.
  virtual std::shared_ptr<VideoRendererFactory> videoRenderers() = 0;
  virtual std::shared_ptr<WebSocketDialer> webSocketDialer(std::shared_ptr<tavrin::ThreadPool> pool) = 0;
  virtual std::shared_ptr<NetworkPathMonitorFactory> networkPaths() = 0;
  // The device side's sound: AAC decoders, and outputs to play it on.
  virtual std::shared_ptr<AacDecoderFactory> aacDecoders() = 0;
  virtual std::shared_ptr<SoundOutputFactory> soundOutputs() = 0;

  // The host side of a session: the WebSocket listeners devices connect to
  // (their sockets run on `pool`).
  virtual std::shared_ptr<WebSocketNetwork> webSocketNetwork(std::shared_ptr<tavrin::ThreadPool> pool) = 0;

  // Reads and re-encodes pictures from outside (clipboards, devices, hosts).
  virtual std::shared_ptr<ImageCodec> imageCodec() = 0;

  // The names this machine goes by.
  virtual std::shared_ptr<HostNames> hostNames() = 0;
  // Requests to outside services (the push relay of file notices); its
  // sockets run on `pool`.
  virtual std::shared_ptr<HttpClient> httpClient(std::shared_ptr<tavrin::ThreadPool> pool) = 0;
  // The desktop widgets, told when their feed changed.
  virtual std::shared_ptr<WidgetCenter> widgetCenter() = 0;
};

}  // namespace platform
