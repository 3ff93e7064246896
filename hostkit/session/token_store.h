#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keychain.h"

namespace qel {

// The Mac's connection token: 24 secure random bytes as 32 URL-safe Base64
// characters, kept as one keychain item and cached after the first use.
// Safe on any thread.
class TokenStore {
 public:
  static constexpr const char* service = "jp.fenwit.corvane.host";
  static constexpr const char* account = "token";
  static constexpr const char* label = "Tavrin Veru";
  static constexpr size_t length = 32;

  explicit TokenStore(std::shared_ptr<platform::Keychain> keychain);

  // The token: the cached one, else the stored one, else (only when the
  // keychain really has no item) a new one that is saved. Nothing when the
  // keychain could not be read (stored token kept; the next call tries
  // again) or no secure random bytes could be had.
  std::optional<std::string> token();
  // A new token, saved and cached; nothing when no random bytes could be had.
  std::optional<std::string> regenerate();

  bool hasSavedToken() const;
  // Gives an existing token item the current label.
  void relabelSavedSecret();

  // A new token in the token format; neither saved nor cached.
  static std::optional<std::string> makeToken();

  // Whether `text` holds `token` in a form a reader could put back
  // together: as it is, with anything between its letters and digits
  // (spaces, line breaks, punctuation: a token split up), or
  // percent-encoded once or twice (inside a link in a sentence).
  static bool appearsIn(std::string_view text, std::string_view token);

 private:
  enum class Loaded { token, missing, unusable, failed };
  Loaded load(std::string& token) const;
  void save(const std::string& token);

  std::shared_ptr<platform::Keychain> keychain_;
  std::mutex mutex_;
  std::optional<std::string> cached_;
};

}  // namespace qel
