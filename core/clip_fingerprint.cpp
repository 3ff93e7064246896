#include "core/clip_fingerprint.h"

#include <openssl/evp.h>

#include <memory>

#include "core/hash.h"

namespace tavrin {

ClipFingerprint ClipFingerprint::text(std::string_view text) {
  return of(1, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

ClipFingerprint ClipFingerprint::image(std::span<const uint8_t> bytes) { return of(2, bytes); }

ClipFingerprint ClipFingerprint::of(uint8_t kind, std::span<const uint8_t> content) {
  ClipFingerprint print;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned int length = 0;
  // SHA-256 fails only when the library cannot allocate; the digest then
  // stays all zeros, which no content gives.
  if (context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1 &&
      EVP_DigestUpdate(context.get(), &kind, 1) == 1 &&
      EVP_DigestUpdate(context.get(), content.data(), content.size()) == 1 &&
      EVP_DigestFinal_ex(context.get(), print.digest.data(), &length) == 1 && length == print.digest.size()) {
    return print;
  }
  return ClipFingerprint{};
}

}  // namespace tavrin

size_t std::hash<tavrin::ClipFingerprint>::operator()(const tavrin::ClipFingerprint& print) const noexcept {
  size_t seed = 0;
  tavrin::hashCombine(seed, print.digest.size());
  for (uint8_t byte : print.digest) tavrin::hashCombine(seed, byte);
  return seed;
}
