#include "hostkit/session/token_store.h"

#include "core/log.h"
#include "core/text.h"

namespace qel {

namespace KeychainStatus = platform::KeychainStatus;

TokenStore::TokenStore(std::shared_ptr<platform::Keychain> keychain) : keychain_(std::move(keychain)) {}

std::optional<std::string> TokenStore::makeToken() {
  auto bytes = tavrin::secureRandomBytes(24);
  if (!bytes) return std::nullopt;
  return tavrin::base64::encode(*bytes, tavrin::base64::Alphabet::urlSafe, false);
}

namespace {

// The letters and digits of `text`, in order: what is left of a token
// whatever was put between its characters.
std::string lettersAndDigits(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (const char c : text)
    if (tavrin::text::isASCIIAlnum(c)) kept += c;
  return kept;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One round of percent-decoding; a "%" without two hex digits stays.
std::string percentDecoded(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      decoded += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

}  // namespace

bool TokenStore::appearsIn(std::string_view text, std::string_view token) {
  if (token.empty()) return false;
  if (text.find(token) != std::string_view::npos) return true;
  // Fewer letters and digits than this could turn up by chance.
  const auto wanted = lettersAndDigits(token);
  if (wanted.size() < 16) return false;
  std::string layer(text);
  for (int round = 0; round < 3; ++round) {
    if (lettersAndDigits(layer).find(wanted) != std::string::npos) return true;
    if (layer.find('%') == std::string::npos) break;
    layer = percentDecoded(layer);
  }
  return false;
}

TokenStore::Loaded TokenStore::load(std::string& token) const {
  const auto result = keychain_->read(service, account);
  if (result.status == KeychainStatus::notFound) return Loaded::missing;
  if (result.status != KeychainStatus::success || !result.item) {
    tavrin::Log::info("keychain read failed: " + std::to_string(result.status));
    return Loaded::failed;
  }
  const auto& data = result.item->data;
  std::string text(data.begin(), data.end());
  if (text.empty() || !tavrin::text::isValidUTF8(text)) {
    tavrin::Log::info("keychain read failed: 0");
    return Loaded::unusable;
  }
  token = std::move(text);
  return Loaded::token;
}

void TokenStore::save(const std::string& token) {
  const std::vector<uint8_t> data(token.begin(), token.end());
  const int status = keychain_->update(service, account, data, std::nullopt);
  if (status == KeychainStatus::notFound) {
    const int added = keychain_->add({service, account, std::string(label), data});
    if (added != KeychainStatus::success) tavrin::Log::info("keychain write failed: " + std::to_string(added));
  } else if (status != KeychainStatus::success) {
    tavrin::Log::info("keychain update failed: " + std::to_string(status));
  }
}

std::optional<std::string> TokenStore::token() {
  std::lock_guard lock(mutex_);
  if (cached_) return cached_;
  std::string loaded;
  switch (load(loaded)) {
    case Loaded::token:
      cached_ = std::move(loaded);
      return cached_;
    case Loaded::failed:
      // Making a new token here would replace the stored one and lock out
      // every paired device; give none now and read again next time.
      return std::nullopt;
    case Loaded::missing:
    case Loaded::unusable:
      break;
  }
  auto fresh = makeToken();
  if (!fresh) return std::nullopt;
  save(*fresh);
  cached_ = std::move(fresh);
  return cached_;
}

std::optional<std::string> TokenStore::regenerate() {
  auto fresh = makeToken();
  if (!fresh) return std::nullopt;
  std::lock_guard lock(mutex_);
  save(*fresh);
  cached_ = fresh;
  return fresh;
}

bool TokenStore::hasSavedToken() const { return keychain_->read(service, account).status == KeychainStatus::success; }

void TokenStore::relabelSavedSecret() {
  const auto result = keychain_->read(service, account);
  if (result.status != KeychainStatus::success || !result.item) return;
  if (result.item->label == label) return;
  const int status = keychain_->update(service, account, std::nullopt, std::string(label));
  if (status == KeychainStatus::success)
    tavrin::Log::info("keychain item renamed");
  else
    tavrin::Log::info("keychain rename failed: " + std::to_string(status));
}

}  // namespace qel
