#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// The file-arrival notice shared by the host's sender and the phone: a small
// record sealed with a key only the phone holds, so the push relay that
// carries it learns nothing of what arrived.
struct FileNotice {
  // Most file names carried in one notice.
  static constexpr size_t maxNames = 3;
  // Most characters of the sealed text.
  static constexpr size_t maxSealed = 3000;
  // Arrivals closer together than this (seconds) go into one notice.
  static constexpr double gather = 2.0;
  // Most phones registered on one host.
  static constexpr size_t maxPhones = 8;
  // A phone not heard from for this long (seconds, 60 days) is forgotten.
  static constexpr double forgetAfter = 5'184'000;
  // User-perceived characters kept of the sender's name and of each file name.
  static constexpr size_t maxNameLength = 100;
  // Bytes of the sealing key.
  static constexpr size_t keyBytes = 32;
  // The relay's notify endpoint below its base address.
  static constexpr std::string_view notifyPath = "/api/notify";

  // What a notice says. Its JSON form has exactly these six keys; reading
  // requires all of them with their types and ignores others.
  struct Contents {
    int64_t v = 1;
    std::string from;
    std::vector<std::string> names;
    int64_t count = 0;
    std::string id;
    std::string link;

    Contents() = default;
    Contents(std::string from, std::vector<std::string> names, int64_t count, std::string id, std::string link)
        : from(std::move(from)), names(std::move(names)), count(count), id(std::move(id)), link(std::move(link)) {}

    bool operator==(const Contents&) const = default;

    template <class Self, class V>
    static void wireFields(Self& self, V& v) {
      v("v", self.v);
      v("from", self.from);
      v("names", self.names);
      v("count", self.count);
      v("id", self.id);
      v("link", self.link);
    }
  };

  // The notification the phone shows for a notice.
  struct Words {
    std::string title;
    std::string body;
    bool operator==(const Words&) const = default;
  };

  // The sealed text: Base64 of a fresh 12-byte nonce, the AES-256-GCM
  // ciphertext of the contents' JSON and the 16-byte tag. The sender's name
  // and the first three file names are cut to 100 characters; names are
  // dropped from the last while the text is longer than `maxSealed`. Nothing
  // when the key is not strict Base64 of 32 bytes, or the text cannot fit
  // even without names.
  static std::optional<std::string> seal(const Contents& contents, std::string_view key);
  // The contents of a sealed text, or nothing when anything fails to decode,
  // authenticate or read.
  static std::optional<Contents> open(std::string_view sealed, std::string_view key);
  // A new key from the secure random source, as Base64 (44 characters);
  // nothing when no random bytes could be had.
  static std::optional<std::string> newKey();
  // The title and body of the phone's notification.
  static Words words(const Contents& contents);

  // The relay base this build was made with (empty when none was set).
  static std::string_view builtRelayBase();
  // The notify endpoint below `base`, or nothing unless `base` is an
  // "https://" URL with a host and no user, query or fragment: the request
  // carries the phone's push token, so it never goes in the clear.
  static std::optional<std::string> relay(std::string_view base);

  // A push token: 32 to 200 hexadecimal digits. ASCII digits only: the token
  // is handed on to the push relay, which reads nothing else as hexadecimal.
  static bool isToken(std::string_view text);
  // The sealing key: at most 64 characters of strict standard Base64 that
  // decode to exactly 32 bytes.
  static bool isKey(std::string_view text);
  // A push topic: 3 to 155 characters, ASCII letters, digits, "-" and ".",
  // with at least one ".".
  static bool isTopic(std::string_view text);
};

}  // namespace tavrin
