#pragma once

// The control messages that travel towards a host: from a device's session
// and shelf connection, and from another host's shelf connection. One case
// per message; unlabelled payload values travel under "_0".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "core/client_hello.h"
#include "core/fit_size.h"
#include "core/input_vocabulary.h"
#include "core/modifiers.h"
#include "core/stream_config.h"
#include "core/wire_coding.h"

namespace tavrin {

// The cases, one struct each; `ClientMessage::Move` and so on name them.
namespace client_messages {

struct Hello {
  static constexpr std::string_view wireName = "hello";
  ClientHello hello{};
  bool operator==(const Hello&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("_0", self.hello);
  }
};

struct Ack {
  static constexpr std::string_view wireName = "ack";
  uint32_t seq = 0;
  bool operator==(const Ack&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("seq", self.seq);
  }
};

struct Move {
  static constexpr std::string_view wireName = "move";
  double dx = 0;
  double dy = 0;
  bool operator==(const Move&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("dx", self.dx);
    v("dy", self.dy);
  }
};

struct MoveTo {
  static constexpr std::string_view wireName = "moveTo";
  double x = 0;
  double y = 0;
  bool operator==(const MoveTo&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("x", self.x);
    v("y", self.y);
  }
};

struct Button {
  static constexpr std::string_view wireName = "button";
  bool right = false;
  bool down = false;
  Modifiers modifiers{};
  bool operator==(const Button&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("right", self.right);
    v("down", self.down);
    v("modifiers", self.modifiers);
  }
};

struct DragButton {
  static constexpr std::string_view wireName = "dragButton";
  bool down = false;
  Modifiers modifiers{};
  bool operator==(const DragButton&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("down", self.down);
    v("modifiers", self.modifiers);
  }
};

struct Scroll {
  static constexpr std::string_view wireName = "scroll";
  double dx = 0;
  double dy = 0;
  std::optional<ScrollPhase> phase{};
  bool operator==(const Scroll&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("dx", self.dx);
    v("dy", self.dy);
    v("phase", self.phase);
  }
};

struct Key {
  static constexpr std::string_view wireName = "key";
  uint16_t code = 0;
  bool down = false;
  bool isRepeat = false;
  Modifiers modifiers{};
  bool operator==(const Key&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("code", self.code);
    v("down", self.down);
    v("isRepeat", self.isRepeat);
    v("modifiers", self.modifiers);
  }
};

struct Text {
  static constexpr std::string_view wireName = "text";
  std::string text{};
  bool operator==(const Text&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("_0", self.text);
  }
};

struct SetLayout {
  static constexpr std::string_view wireName = "setLayout";
  std::optional<KeyboardLayoutKind> layout{};
  bool operator==(const SetLayout&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("_0", self.layout);
  }
};

struct Config {
  static constexpr std::string_view wireName = "config";
  StreamConfig config{};
  bool operator==(const Config&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("_0", self.config);
  }
};

struct System {
  static constexpr std::string_view wireName = "system";
  SystemAction action = SystemAction::missionControl;
  bool operator==(const System&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("_0", self.action);
  }
};

struct Refresh {
  static constexpr std::string_view wireName = "refresh";
  bool operator==(const Refresh&) const = default;
  template <class Self, class V>
  static void wireFields(Self&, V&) {}
};

struct Ping {
  static constexpr std::string_view wireName = "ping";
  double ts = 0;
  bool operator==(const Ping&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("ts", self.ts);
  }
};

struct Clipboard {
  static constexpr std::string_view wireName = "clipboard";
  std::string text{};
  bool operator==(const Clipboard&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("_0", self.text);
  }
};

struct ClipboardSharing {
  static constexpr std::string_view wireName = "clipboardSharing";
  bool on = false;
  bool operator==(const ClipboardSharing&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("_0", self.on);
  }
};

struct ClipboardImages {
  static constexpr std::string_view wireName = "clipboardImages";
  bool on = false;
  bool operator==(const ClipboardImages&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("_0", self.on);
  }
};

struct Display {
  static constexpr std::string_view wireName = "display";
  uint32_t display = 0;
  bool operator==(const Display&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("_0", self.display);
  }
};

struct Audio {
  static constexpr std::string_view wireName = "audio";
  int64_t kbps = 0;
  bool operator==(const Audio&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("kbps", self.kbps);
  }
};

struct TailnetPeers {
  static constexpr std::string_view wireName = "tailnetPeers";
  bool operator==(const TailnetPeers&) const = default;
  template <class Self, class V>
  static void wireFields(Self&, V&) {}
};

struct SoundPaused {
  static constexpr std::string_view wireName = "soundPaused";
  bool paused = false;
  bool operator==(const SoundPaused&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("_0", self.paused);
  }
};

struct ShelfHello {
  static constexpr std::string_view wireName = "shelfHello";
  std::string token{};
  bool operator==(const ShelfHello&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("token", self.token);
  }
};

struct ShelfFetch {
  static constexpr std::string_view wireName = "shelfFetch";
  std::string id{};
  bool operator==(const ShelfFetch&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("id", self.id);
  }
};

struct ShelfPutText {
  static constexpr std::string_view wireName = "shelfPutText";
  std::string text{};
  std::string from{};
  bool operator==(const ShelfPutText&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("text", self.text);
    v("from", self.from);
  }
};

struct ShelfPutImage {
  static constexpr std::string_view wireName = "shelfPutImage";
  uint32_t transfer = 0;
  std::string from{};
  std::optional<bool> save{};
  bool operator==(const ShelfPutImage&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("transfer", self.transfer);
    v("from", self.from);
    v("save", self.save);
  }
};

struct ShelfRemove {
  static constexpr std::string_view wireName = "shelfRemove";
  std::string id{};
  bool operator==(const ShelfRemove&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("id", self.id);
  }
};

struct ShelfPin {
  static constexpr std::string_view wireName = "shelfPin";
  std::string id{};
  bool pinned = false;
  bool operator==(const ShelfPin&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("id", self.id);
    v("pinned", self.pinned);
  }
};

struct ShelfThumb {
  static constexpr std::string_view wireName = "shelfThumb";
  std::string id{};
  bool operator==(const ShelfThumb&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("id", self.id);
  }
};

struct ShelfCopy {
  static constexpr std::string_view wireName = "shelfCopy";
  std::string id{};
  bool operator==(const ShelfCopy&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("id", self.id);
  }
};

struct ShelfPutFile {
  static constexpr std::string_view wireName = "shelfPutFile";
  uint32_t transfer = 0;
  std::string from{};
  std::string name{};
  int64_t bytes = 0;
  bool save = false;
  bool operator==(const ShelfPutFile&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("transfer", self.transfer);
    v("from", self.from);
    v("name", self.name);
    v("bytes", self.bytes);
    v("save", self.save);
  }
};

struct ShelfSave {
  static constexpr std::string_view wireName = "shelfSave";
  std::string id{};
  bool operator==(const ShelfSave&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("id", self.id);
  }
};

struct ShelfCancel {
  static constexpr std::string_view wireName = "shelfCancel";
  uint32_t transfer = 0;
  bool operator==(const ShelfCancel&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("transfer", self.transfer);
  }
};

struct ShelfPeerAsk {
  static constexpr std::string_view wireName = "shelfPeerAsk";
  std::string id{};
  std::string name{};
  bool operator==(const ShelfPeerAsk&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("id", self.id);
    v("name", self.name);
  }
};

struct ShelfPeerAdd {
  static constexpr std::string_view wireName = "shelfPeerAdd";
  std::string id{};
  std::string name{};
  std::string host{};
  uint16_t port = 0;
  std::string pass{};
  bool operator==(const ShelfPeerAdd&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("id", self.id);
    v("name", self.name);
    v("host", self.host);
    v("port", self.port);
    v("pass", self.pass);
  }
};

struct ShelfPeerRemove {
  static constexpr std::string_view wireName = "shelfPeerRemove";
  std::string id{};
  bool operator==(const ShelfPeerRemove&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("id", self.id);
  }
};

struct Curtain {
  static constexpr std::string_view wireName = "curtain";
  bool on = false;
  bool blockInput = false;
  bool operator==(const Curtain&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("on", self.on);
    v("blockInput", self.blockInput);
  }
};

struct ShelfWake {
  static constexpr std::string_view wireName = "shelfWake";
  std::string mac{};
  bool operator==(const ShelfWake&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("mac", self.mac);
  }
};

struct ShelfArmWake {
  static constexpr std::string_view wireName = "shelfArmWake";
  bool operator==(const ShelfArmWake&) const = default;
  template <class Self, class V>
  static void wireFields(Self&, V&) {}
};

struct ShelfNotify {
  static constexpr std::string_view wireName = "shelfNotify";
  std::string token{};
  std::string key{};
  bool sandbox = false;
  bool on = false;
  std::optional<std::string> topic{};
  bool operator==(const ShelfNotify&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("token", self.token);
    v("key", self.key);
    v("sandbox", self.sandbox);
    v("on", self.on);
    v("topic", self.topic);
  }
};

struct Fit {
  static constexpr std::string_view wireName = "fit";
  std::optional<FitSize> size{};
  bool operator==(const Fit&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("_0", self.size);
  }
};

struct Unlock {
  static constexpr std::string_view wireName = "unlock";
  std::string password{};
  bool operator==(const Unlock&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("password", self.password);
  }
};

}  // namespace client_messages

struct ClientMessage {
  using Hello = client_messages::Hello;
  using Ack = client_messages::Ack;
  using Move = client_messages::Move;
  using MoveTo = client_messages::MoveTo;
  using Button = client_messages::Button;
  using DragButton = client_messages::DragButton;
  using Scroll = client_messages::Scroll;
  using Key = client_messages::Key;
  using Text = client_messages::Text;
  using SetLayout = client_messages::SetLayout;
  using Config = client_messages::Config;
  using System = client_messages::System;
  using Refresh = client_messages::Refresh;
  using Ping = client_messages::Ping;
  using Clipboard = client_messages::Clipboard;
  using ClipboardSharing = client_messages::ClipboardSharing;
  using ClipboardImages = client_messages::ClipboardImages;
  using Display = client_messages::Display;
  using Audio = client_messages::Audio;
  using TailnetPeers = client_messages::TailnetPeers;
  using SoundPaused = client_messages::SoundPaused;
  using ShelfHello = client_messages::ShelfHello;
  using ShelfFetch = client_messages::ShelfFetch;
  using ShelfPutText = client_messages::ShelfPutText;
  using ShelfPutImage = client_messages::ShelfPutImage;
  using ShelfRemove = client_messages::ShelfRemove;
  using ShelfPin = client_messages::ShelfPin;
  using ShelfThumb = client_messages::ShelfThumb;
  using ShelfCopy = client_messages::ShelfCopy;
  using ShelfPutFile = client_messages::ShelfPutFile;
  using ShelfSave = client_messages::ShelfSave;
  using ShelfCancel = client_messages::ShelfCancel;
  using ShelfPeerAsk = client_messages::ShelfPeerAsk;
  using ShelfPeerAdd = client_messages::ShelfPeerAdd;
  using ShelfPeerRemove = client_messages::ShelfPeerRemove;
  using Curtain = client_messages::Curtain;
  using ShelfWake = client_messages::ShelfWake;
  using ShelfArmWake = client_messages::ShelfArmWake;
  using ShelfNotify = client_messages::ShelfNotify;
  using Fit = client_messages::Fit;
  using Unlock = client_messages::Unlock;

  using Case = std::variant<Hello, Ack, Move, MoveTo, Button, DragButton, Scroll, Key, Text, SetLayout, Config, System,
                            Refresh, Ping, Clipboard, ClipboardSharing, ClipboardImages, Display, Audio, TailnetPeers,
                            SoundPaused, ShelfHello, ShelfFetch, ShelfPutText, ShelfPutImage, ShelfRemove, ShelfPin,
                            ShelfThumb, ShelfCopy, ShelfPutFile, ShelfSave, ShelfCancel, ShelfPeerAsk, ShelfPeerAdd,
                            ShelfPeerRemove, Curtain, ShelfWake, ShelfArmWake, ShelfNotify, Fit, Unlock>;

  Case value{};

  ClientMessage() = default;
  template <class T>
  requires std::is_constructible_v<Case, T&&> ClientMessage(T&& message) : value(std::forward<T>(message)) {}

  // The case's JSON key.
  std::string_view caseName() const;

  // The case as `T`, or null when it is another one.
  template <class T>
  const T* as() const {
    return std::get_if<T>(&value);
  }

  // Compact JSON text; nothing when a double is not finite or a string is not UTF-8.
  std::optional<std::string> encode() const;
  std::optional<wire::OrderedJson> toJson() const;

  // One text message to a message, never a partial one. `error`, when given,
  // receives why decoding failed.
  static std::optional<ClientMessage> decode(std::string_view text, std::string* error = nullptr);
  static std::optional<ClientMessage> fromJson(const wire::Json& json, std::string* error = nullptr);

  // The message to act on, checked before the host acts on it: the same
  // message, a copy with out-of-range numbers clamped or an invalid optional
  // part removed, or nothing when it must be dropped. Pure; cases without a
  // rule come back unchanged.
  std::optional<ClientMessage> validated() const;

  bool operator==(const ClientMessage&) const = default;
};

}  // namespace tavrin
