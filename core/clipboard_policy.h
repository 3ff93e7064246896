#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// What may leave this machine from a clipboard copy, decided from the copy's
// list of type strings alone. Types are matched exactly (case-sensitive);
// words are searched in the ASCII lower-cased type.
struct ClipboardPolicy {
  // Whether the copy may be shared as text: it came from no other device,
  // holds one of the plain-text types, and no type marks it as concealed,
  // transient, generated, a password, or a file, picture, sound, film,
  // document or archive.
  static bool shouldShare(const std::vector<std::string>& types);
  // The picture type to take from the copy ("public.png", "public.jpeg",
  // "public.tiff", "public.heic" or "public.heif", first present in that
  // order), or nothing when the copy came from another device or a type marks
  // it as concealed, a password, a file, a film or a PDF. Transient and
  // generated copies still give their picture.
  static std::optional<std::string> imageType(const std::vector<std::string>& types);
  // Whether the copy arrived from another device through the system's own
  // clipboard sharing.
  static bool cameFromAnotherDevice(const std::vector<std::string>& types);
  // Whether a copy with these types must stay off the shelf unless the user
  // adds it on purpose: a password manager's, concealed, transient or
  // generated copy, or any type that mentions a password.
  static bool isPrivate(const std::vector<std::string>& types);
  // Whether any type, lower-cased, contains one of `words` (lower case).
  static bool mentions(const std::vector<std::string>& types, std::span<const std::string_view> words);
};

}  // namespace tavrin
