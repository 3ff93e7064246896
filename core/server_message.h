#pragma once

// The control messages a host sends: to a device's session and shelf
// connection, and to another host on a shelf connection. One case per message,
// coded like the messages of the other direction; unlabelled payload values
// travel under "_0". Readers take the values as they come: there is no
// validation step.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/fit_state.h"
#include "core/host_info.h"
#include "core/shelf_item.h"
#include "core/shelf_peer.h"
#include "core/tailnet_peer.h"
#include "core/wire_coding.h"

namespace tavrin {

// The cases, one struct each; `ServerMessage::Pong` and so on name them.
namespace server_messages {

// The host's description: after a device's hello is accepted, and again
// whenever the picture stream restarts.
struct Hello {
  static constexpr std::string_view wireName = "hello";
  HostInfo info{};
  bool operator==(const Hello&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("_0", self.info);
  }
};

// The token or pass was refused; the last message before the connection
// closes.
struct AuthFailed {
  static constexpr std::string_view wireName = "authFailed";
  bool operator==(const AuthFailed&) const = default;
  template <class Self, class V>
  static void wireFields(Self&, V&) {}
};

// Another device took over the session; the last message before the
// connection closes.
struct Replaced {
  static constexpr std::string_view wireName = "replaced";
  bool operator==(const Replaced&) const = default;
  template <class Self, class V>
  static void wireFields(Self&, V&) {}
};

// Why the picture stream stopped: one of the capture's failure words.
struct Error {
  static constexpr std::string_view wireName = "error";
  std::string reason{};
  bool operator==(const Error&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("_0", self.reason);
  }
};

// The answer to a ping, carrying its time stamp unchanged.
struct Pong {
  static constexpr std::string_view wireName = "pong";
  double ts = 0;
  bool operator==(const Pong&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("ts", self.ts);
  }
};

// The pointer as fractions (0 to 1) of the shown display, from its top-left corner.
struct Cursor {
  static constexpr std::string_view wireName = "cursor";
  double x = 0;
  double y = 0;
  bool operator==(const Cursor&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("x", self.x);
    v("y", self.y);
  }
};

// The pointer's shape; the PNG (standard Base64) only the first time an id
// goes out on a connection.
struct CursorShape {
  static constexpr std::string_view wireName = "cursorShape";
  std::string id{};
  std::optional<std::string> png{};
  double width = 0;
  double height = 0;
  double hotX = 0;
  double hotY = 0;
  bool operator==(const CursorShape&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("id", self.id);
    v("png", self.png);
    v("width", self.width);
    v("height", self.height);
    v("hotX", self.hotX);
    v("hotY", self.hotY);
  }
};

struct ScreenLocked {
  static constexpr std::string_view wireName = "screenLocked";
  bool locked = false;
  bool operator==(const ScreenLocked&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("_0", self.locked);
  }
};

// A text for the device's clipboard.
struct Clipboard {
  static constexpr std::string_view wireName = "clipboard";
  std::string text{};
  bool operator==(const Clipboard&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("_0", self.text);
  }
};

// The machines of the host's tailnet.
struct TailnetPeers {
  static constexpr std::string_view wireName = "tailnetPeers";
  std::vector<TailnetPeer> peers{};
  bool operator==(const TailnetPeers&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("_0", self.peers);
  }
};

// true: the sound plays on the host again and is not streamed.
struct SoundPaused {
  static constexpr std::string_view wireName = "soundPaused";
  bool paused = false;
  bool operator==(const SoundPaused&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("_0", self.paused);
  }
};

// Whether the host's current input source is a Japanese one.
struct InputJapanese {
  static constexpr std::string_view wireName = "inputJapanese";
  bool japanese = false;
  bool operator==(const InputJapanese&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("_0", self.japanese);
  }
};

// The whole shelf list with the sender's name and its identity (absent
// when it has none).
struct Shelf {
  static constexpr std::string_view wireName = "shelf";
  std::string name{};
  std::vector<ShelfItem> items{};
  std::optional<std::string> link{};
  bool operator==(const Shelf&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("name", self.name);
    v("items", self.items);
    v("link", self.link);
  }
};

// The full text of a text item.
struct ShelfText {
  static constexpr std::string_view wireName = "shelfText";
  std::string id{};
  std::string text{};
  bool operator==(const ShelfText&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("id", self.id);
    v("text", self.text);
  }
};

// Announces an item's picture, which follows as picture pieces with this
// transfer number.
struct ShelfImage {
  static constexpr std::string_view wireName = "shelfImage";
  std::string id{};
  uint32_t transfer = 0;
  bool operator==(const ShelfImage&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("id", self.id);
    v("transfer", self.transfer);
  }
};

// The item, picture or thumbnail asked for is not available.
struct ShelfMissing {
  static constexpr std::string_view wireName = "shelfMissing";
  std::string id{};
  bool operator==(const ShelfMissing&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("id", self.id);
  }
};

// An item's thumbnail as JPEG in standard Base64.
struct ShelfThumb {
  static constexpr std::string_view wireName = "shelfThumb";
  std::string id{};
  std::string jpeg{};
  bool operator==(const ShelfThumb&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("id", self.id);
    v("jpeg", self.jpeg);
  }
};

// Announces a file, which follows as file pieces with this transfer number.
struct ShelfFile {
  static constexpr std::string_view wireName = "shelfFile";
  std::string id{};
  uint32_t transfer = 0;
  int64_t bytes = 0;
  std::string name{};
  bool operator==(const ShelfFile&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("id", self.id);
    v("transfer", self.transfer);
    v("bytes", self.bytes);
    v("name", self.name);
  }
};

// A new pass for the asking host, absent when the user declined.
struct ShelfPeerPass {
  static constexpr std::string_view wireName = "shelfPeerPass";
  std::string id{};
  std::optional<std::string> pass{};
  bool operator==(const ShelfPeerPass&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("id", self.id);
    v("pass", self.pass);
  }
};

// The hosts this one shares its shelf with.
struct ShelfPeers {
  static constexpr std::string_view wireName = "shelfPeers";
  std::vector<ShelfPeer> peers{};
  bool operator==(const ShelfPeers&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("_0", self.peers);
  }
};

// The outcome of a fit request.
struct FitState {
  static constexpr std::string_view wireName = "fitState";
  tavrin::FitState state{};
  bool operator==(const FitState&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("_0", self.state);
  }
};

// Whether the curtain is up; a refusal word when raising it was refused or
// failed.
struct Curtain {
  static constexpr std::string_view wireName = "curtain";
  bool on = false;
  std::optional<std::string> reason{};
  bool operator==(const Curtain&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("on", self.on);
    v("reason", self.reason);
  }
};

// The answer to a wake request: the address as received, and a refusal
// word when no packet went out.
struct ShelfWoke {
  static constexpr std::string_view wireName = "shelfWoke";
  std::string mac{};
  std::optional<std::string> reason{};
  bool operator==(const ShelfWoke&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("mac", self.mac);
    v("reason", self.reason);
  }
};

// Whether the host armed itself for waking. Readers accept it; this host
// never sends it.
struct ShelfArmed {
  static constexpr std::string_view wireName = "shelfArmed";
  bool armed = false;
  bool operator==(const ShelfArmed&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("_0", self.armed);
  }
};

}  // namespace server_messages

struct ServerMessage {
  using Hello = server_messages::Hello;
  using AuthFailed = server_messages::AuthFailed;
  using Replaced = server_messages::Replaced;
  using Error = server_messages::Error;
  using Pong = server_messages::Pong;
  using Cursor = server_messages::Cursor;
  using CursorShape = server_messages::CursorShape;
  using ScreenLocked = server_messages::ScreenLocked;
  using Clipboard = server_messages::Clipboard;
  using TailnetPeers = server_messages::TailnetPeers;
  using SoundPaused = server_messages::SoundPaused;
  using InputJapanese = server_messages::InputJapanese;
  using Shelf = server_messages::Shelf;
  using ShelfText = server_messages::ShelfText;
  using ShelfImage = server_messages::ShelfImage;
  using ShelfMissing = server_messages::ShelfMissing;
  using ShelfThumb = server_messages::ShelfThumb;
  using ShelfFile = server_messages::ShelfFile;
  using ShelfPeerPass = server_messages::ShelfPeerPass;
  using ShelfPeers = server_messages::ShelfPeers;
  using FitState = server_messages::FitState;
  using Curtain = server_messages::Curtain;
  using ShelfWoke = server_messages::ShelfWoke;
  using ShelfArmed = server_messages::ShelfArmed;

  using Case = std::variant<Hello, AuthFailed, Replaced, Error, Pong, Cursor, CursorShape, ScreenLocked, Clipboard,
                            TailnetPeers, SoundPaused, InputJapanese, Shelf, ShelfText, ShelfImage, ShelfMissing,
                            ShelfThumb, ShelfFile, ShelfPeerPass, ShelfPeers, FitState, Curtain, ShelfWoke, ShelfArmed>;

  Case value{};

  ServerMessage() = default;
  template <class T>
  requires std::is_constructible_v<Case, T&&> ServerMessage(T&& message) : value(std::forward<T>(message)) {}

  // The case's JSON key.
  std::string_view caseName() const;

  // The case as `T`, or null when it is another one.
  template <class T>
  const T* as() const {
    return std::get_if<T>(&value);
  }

  // Compact JSON text; nothing when a double is not finite or a string is not UTF-8.
  std::optional<std::string> encode() const;

  // One text message to a message, never a partial one. `error`, when given,
  // receives why decoding failed.
  static std::optional<ServerMessage> decode(std::string_view text, std::string* error = nullptr);

  bool operator==(const ServerMessage&) const = default;
};

}  // namespace tavrin
