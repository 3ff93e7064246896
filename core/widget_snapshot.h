#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/data_home.h"
#include "core/enum_words.h"

namespace tavrin {

// The widget feed: the newest shelf items as the host writes them for the
// desktop widget, and the copy link by which a tapped row comes back. Both
// programs build this one definition, so they read one format byte for byte.
//
// On disk, in the container folder: "widget.json", one compact JSON object
// {"rows":[...]} whose row objects have their keys sorted by code point
// ("at", "from", "fromKind", "id", "kind", "pinned", "thumb" only when
// there is one, "title"), plain UTF-8 with "/" written "\/"; and the folder
// "widget-thumbs" of JPEG thumbnails named by thumbName(). Readers accept
// any valid JSON with the same keys.
struct WidgetSnapshot {
  struct Row {
    enum class Kind { text, image, file };

    std::string id;
    Kind kind = Kind::text;
    // One line made by the writer, shown as it is.
    std::string title;
    std::string from;
    // The shelf item's origin word, carried unchanged.
    std::string fromKind;
    // Seconds since 1970, with fraction.
    double at = 0;
    bool pinned = false;
    // The thumbnail's file name inside the thumbnail folder.
    std::optional<std::string> thumb;

    bool operator==(const Row&) const = default;

    // The keys a reader requires; "thumb" may be missing or null.
    template <class Self, class V>
    static void wireFields(Self& self, V& v) {
      v("id", self.id);
      v("kind", self.kind);
      v("title", self.title);
      v("from", self.from);
      v("fromKind", self.fromKind);
      v("at", self.at);
      v("pinned", self.pinned);
      v("thumb", self.thumb);
    }
  };

  // The team identifier that prefixes the group, then the host's bundle
  // identifier.
  static constexpr std::string_view groupID = "T7QEL4VRN2.jp.fenwit.corvane.host";
  static constexpr std::string_view fileName = "widget.json";
  static constexpr std::string_view thumbFolder = "widget-thumbs";
  // Most rows the writer puts in a feed; a reader takes any number.
  static constexpr size_t maxRows = 7;
  static constexpr std::string_view scheme = "tavrin-link";
  static constexpr std::string_view copyHost = "copy";
  // Longest item identifier a copy link or a thumbnail name carries, in
  // user-perceived characters.
  static constexpr size_t maxIDLength = 64;
  // Largest feed file a reader takes: far beyond anything the writer makes,
  // small enough that a hostile file cannot exhaust the widget's memory.
  static constexpr size_t maxFileBytes = 16 * 1024 * 1024;

  // Newest first.
  std::vector<Row> rows;

  bool operator==(const WidgetSnapshot&) const = default;

  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("rows", self.rows);
  }

  // The folder both programs share: the group's folder in the data home
  // (core/data_home.h) of `environment`.
  static std::filesystem::path container(const EnvironmentVariables& environment);
  // The same for this process.
  static std::filesystem::path container() { return container(processEnvironment()); }

  // The feed document, exactly as the writer lays it out; nothing when an
  // `at` is not finite or a text is not well-formed UTF-8.
  std::optional<std::string> encode() const;
  // Strict: nothing for text that is not one JSON object with a "rows"
  // array, or when any row lacks a key, has a value of the wrong type, or a
  // "kind" other than the three words. Keys it does not know are ignored.
  static std::optional<WidgetSnapshot> decode(std::string_view text);
  // Reads `container`/widget.json whole and decodes it; nothing when the
  // file is missing, unreadable, larger than maxFileBytes or does not decode.
  static std::optional<WidgetSnapshot> read(const std::filesystem::path& container);
  static std::optional<WidgetSnapshot> read() { return read(container()); }

  // The copy link of a row: "tavrin-link://copy?id=" and the identifier
  // with every byte outside A-Z a-z 0-9 - . _ ~ percent-encoded. An
  // identifier that is not well-formed UTF-8 forms no link, and gives the
  // bare "tavrin-link://copy", which copyID refuses.
  static std::string copyURL(std::string_view id);
  // The identifier a copy link carries: scheme and host compared without
  // regard to case; the first query item named exactly "id", its value
  // percent-decoded ("+" stays "+"), 1 to 64 user-perceived characters,
  // taken as it is. Nothing for anything else, including a later "id" item
  // when the first one fails.
  static std::optional<std::string> copyID(std::string_view url);

  // The age shown under a row: "たった今" below 60 s and for times in the
  // future, then whole minutes, hours, "昨日" from one day and whole days
  // from two. Never undefined: a difference that is no finite number reads
  // "たった今" and a count beyond 64 bits is clamped.
  static std::string age(double at, double now);

  // The thumbnail file name of an identifier: the identifier and ".jpg" when
  // it is 1 to 64 user-perceived characters of letters, marks and digits of
  // any script and "-", and short enough for a file name; nothing otherwise
  // (such an identifier never becomes a path).
  static std::optional<std::string> thumbName(std::string_view id);
};

template <>
struct EnumWords<WidgetSnapshot::Row::Kind> {
  static constexpr std::array<std::string_view, 3> words{"text", "image", "file"};
};

}  // namespace tavrin
