#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace platform {

// The places where the system keeps its files. TAVRIN_HOME moves all of them
// below one folder, so tests and a second instance never touch a user's files.
struct Paths {
  static constexpr const char* bundleIdentifier = "jp.fenwit.corvane.host";
  static constexpr const char* appSupportName = "Tavrin Veru";

  std::filesystem::path dataHome;    // $XDG_DATA_HOME
  std::filesystem::path configHome;  // $XDG_CONFIG_HOME
  // The user's downloads folder: XDG_DOWNLOAD_DIR of user-dirs.dirs when it
  // names one, else ~/Downloads.
  std::filesystem::path downloads;
  // The per-user temporary folder ($TMPDIR or /tmp, then tavrin-<uid>); not
  // made until privateTemporary() is asked.
  std::filesystem::path temporary;
  // The user's documents folder: $XDG_DOCUMENTS_DIR when it is absolute,
  // else XDG_DOCUMENTS_DIR of user-dirs.dirs when it names one, else
  // ~/Documents.
  std::filesystem::path documents;
  // Where the temporary folder goes when another account holds `temporary`
  // (a shared /tmp): a folder below the user's own cache folder
  // ($XDG_CACHE_HOME or ~/.cache).
  std::filesystem::path fallbackTemporary;

  // The application-support folder "Tavrin Veru".
  std::filesystem::path appSupport() const { return dataHome / appSupportName; }
  // The shelf's own folder: its contents and index.
  std::filesystem::path shelfFolder() const { return appSupport() / "shelf"; }
  // The folder of the defaults and the keychain file.
  std::filesystem::path configFolder() const { return configHome / bundleIdentifier; }
  std::filesystem::path defaultsFile() const { return configFolder() / "defaults.json"; }
  std::filesystem::path keychainFile() const { return configFolder() / "keychain.json"; }
  std::filesystem::path groupContainer(const std::string& groupIdentifier) const { return dataHome / groupIdentifier; }

  // `temporary`, made 0700 when missing, but only when it then is a real
  // folder (no link) owned by this user, so that no other account can plant
  // a link in a shared /tmp; else (logged) `fallbackTemporary` on the same
  // terms; nothing when neither is.
  std::optional<std::filesystem::path> privateTemporary() const;

  // Reads TAVRIN_HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME,
  // XDG_DOCUMENTS_DIR, HOME and TMPDIR from `environment`, and the downloads and documents
  // folders from user-dirs.dirs in the configuration folder.
  static Paths from(const std::map<std::string, std::string>& environment);
  // The same from the process environment.
  static Paths fromProcess();
  // Everything below one root (what TAVRIN_HOME does).
  static Paths under(const std::filesystem::path& root);
};

}  // namespace platform
