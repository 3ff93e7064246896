#include "core/file_notice.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "core/text.h"
#include "core/url.h"
#include "core/wire_coding.h"

#ifndef TAVRIN_RELAY_BASE
#define TAVRIN_RELAY_BASE ""
#endif

namespace tavrin {

namespace {

constexpr size_t nonceBytes = 12;
constexpr size_t tagBytes = 16;

// A decoded key, wiped when it goes.
class Key {
 public:
  explicit Key(std::string_view text) {
    auto bytes = base64::decode(text, base64::Alphabet::standard, base64::Padding::required);
    if (!bytes) return;
    bytes_ = std::move(*bytes);
  }
  ~Key() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  bool usable() const { return bytes_.size() == FileNotice::keyBytes; }
  const uint8_t* data() const { return bytes_.data(); }

 private:
  Bytes bytes_;
};

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext() { return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free); }

// The combined box: nonce, ciphertext, tag.
std::optional<Bytes> sealBox(const Key& key, std::string_view plain) {
  if (plain.size() > static_cast<size_t>(INT_MAX) - nonceBytes - tagBytes) return std::nullopt;
  const auto nonce = secureRandomBytes(nonceBytes);
  auto context = newContext();
  if (!nonce || !context) return std::nullopt;
  Bytes box(nonceBytes + plain.size() + tagBytes);
  std::copy(nonce->begin(), nonce->end(), box.begin());
  int written = 0;
  int finished = 0;
  const auto* in = reinterpret_cast<const uint8_t*>(plain.data());
  uint8_t* out = box.data() + nonceBytes;
  if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceBytes), nullptr) != 1 ||
      EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), nonce->data()) != 1 ||
      EVP_EncryptUpdate(context.get(), out, &written, in, static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), out + written, &finished) != 1 ||
      static_cast<size_t>(written + finished) != plain.size() ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagBytes), out + plain.size()) != 1)
    return std::nullopt;
  return box;
}

std::optional<std::string> openBox(const Key& key, Bytes& box) {
  if (box.size() < nonceBytes + tagBytes || box.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  auto context = newContext();
  if (!context) return std::nullopt;
  const size_t length = box.size() - nonceBytes - tagBytes;
  std::string plain(length, '\0');
  int written = 0;
  int finished = 0;
  auto* out = reinterpret_cast<uint8_t*>(plain.data());
  if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceBytes), nullptr) != 1 ||
      EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), box.data()) != 1 ||
      EVP_DecryptUpdate(context.get(), out, &written, box.data() + nonceBytes, static_cast<int>(length)) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagBytes),
                          box.data() + nonceBytes + length) != 1 ||
      EVP_DecryptFinal_ex(context.get(), out + written, &finished) != 1 ||
      static_cast<size_t>(written + finished) != length)
    return std::nullopt;
  return plain;
}

}  // namespace

std::optional<std::string> FileNotice::seal(const Contents& contents, std::string_view key) {
  const Key decoded(key);
  if (!decoded.usable()) return std::nullopt;
  Contents working = contents;
  if (working.names.size() > maxNames) working.names.resize(maxNames);
  for (auto& name : working.names) name = text::graphemePrefix(name, maxNameLength);
  working.from = text::graphemePrefix(working.from, maxNameLength);
  while (true) {
    const auto json = wire::encode(working);
    if (!json) return std::nullopt;
    const auto box = sealBox(decoded, *json);
    if (!box) return std::nullopt;
    auto sealed = base64::encode(*box);
    if (sealed.size() <= maxSealed) return sealed;
    if (working.names.empty()) return std::nullopt;
    working.names.pop_back();
  }
}

std::optional<FileNotice::Contents> FileNotice::open(std::string_view sealed, std::string_view key) {
  const Key decoded(key);
  if (!decoded.usable()) return std::nullopt;
  auto box = base64::decode(sealed, base64::Alphabet::standard, base64::Padding::required);
  if (!box) return std::nullopt;
  const auto plain = openBox(decoded, *box);
  if (!plain) return std::nullopt;
  return wire::decode<Contents>(*plain);
}

std::optional<std::string> FileNotice::newKey() {
  auto bytes = secureRandomBytes(keyBytes);
  if (!bytes) return std::nullopt;
  auto key = base64::encode(*bytes);
  OPENSSL_cleanse(bytes->data(), bytes->size());
  return key;
}

// No translation table ships: the Japanese texts stand.
FileNotice::Words FileNotice::words(const Contents& contents) {
  const std::string first = contents.names.empty() ? std::string() : contents.names.front();
  if (contents.count > 1) {
    return {contents.from + " から " + std::to_string(contents.count) + " 個のファイル",
            first + " ほか" + std::to_string(contents.count - 1) + "個"};
  }
  return {contents.from + " から届きました", first};
}

std::string_view FileNotice::builtRelayBase() { return TAVRIN_RELAY_BASE; }

std::optional<std::string> FileNotice::relay(std::string_view base) {
  if (!base.starts_with("https://")) return std::nullopt;
  const auto url = URL::parse(base);
  if (!url || !url->host || url->host->empty() || url->userInfo || url->query || url->fragment) return std::nullopt;
  if (url->port && !url->port16()) return std::nullopt;
  std::string_view trimmed = base;
  if (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  return std::string(trimmed) + std::string(notifyPath);
}

// Every accepted character is ASCII, so a byte count is a character count in
// each check below, and any other byte fails it.

bool FileNotice::isToken(std::string_view text) {
  return text.size() >= 32 && text.size() <= 200 && std::all_of(text.begin(), text.end(), text::isASCIIHexDigit);
}

bool FileNotice::isKey(std::string_view text) {
  if (text.size() > 64) return false;
  const Key key(text);
  return key.usable();
}

bool FileNotice::isTopic(std::string_view text) {
  if (text.size() < 3 || text.size() > 155 || text.find('.') == std::string_view::npos) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return text::isASCIIAlnum(c) || c == '-' || c == '.'; });
}

}  // namespace tavrin
