#include "platform/linux/file_keychain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "core/bounded_file.h"
#include "core/log.h"
#include "core/text.h"
#include "core/wire_coding.h"
#include "platform/atomic_file.h"

namespace platform::linux {

namespace {

constexpr int formatVersion = 1;

std::string octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

auto findItem(std::vector<KeychainItem>& items, const std::string& service, const std::string& account,
              bool synchronizable) {
  return std::find_if(items.begin(), items.end(), [&](const KeychainItem& item) {
    return item.service == service && item.account == account && item.synchronizable == synchronizable;
  });
}

constexpr std::array<const char*, 2> accessibilityWords{"whenUnlocked", "afterFirstUnlock"};

}  // namespace

int FileKeychain::checkOwnership(int fd, bool throughLink) const {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return KeychainStatus::ioFailed;
  if (!S_ISREG(info.st_mode)) {
    tavrin::Log::info("keychain: " + file_.string() + " is not a file; not used");
    return KeychainStatus::ioFailed;
  }
  // Another user's file could hold anything, or read along: never ours to use.
  if (info.st_uid != ::geteuid()) {
    tavrin::Log::info("keychain: file belongs to user " + std::to_string(info.st_uid) + ", not to this one (" +
                      std::to_string(::geteuid()) + "); not used");
    return KeychainStatus::ioFailed;
  }
  const unsigned mode = info.st_mode & 07777;
  if (mode == 0600) return KeychainStatus::success;
  if (throughLink) {
    if (!modeWarned_)
      tavrin::Log::info("keychain: file is a link to a file of mode " + octal(mode) + "; its mode is left as it is");
    modeWarned_ = true;
    return KeychainStatus::success;
  }
  if (::fchmod(fd, 0600) != 0) {
    // Ours all the same (a read-only disk): refusing it would only cost the
    // token, not protect it.
    if (!modeWarned_)
      tavrin::Log::info("keychain: file mode is " + octal(mode) +
                        " and could not be set to 0600: " + std::strerror(errno));
    modeWarned_ = true;
    return KeychainStatus::success;
  }
  tavrin::Log::info("keychain: file mode was " + octal(mode) + "; set to 0600");
  return KeychainStatus::success;
}

int FileKeychain::load(std::vector<KeychainItem>& items) const {
  items.clear();
  bool throughLink = false;
  const int fd = tavrin::BoundedRead::openOwn(file_, throughLink);
  if (fd < 0) return errno == ENOENT ? KeychainStatus::notFound : KeychainStatus::ioFailed;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (int status = checkOwnership(fd, throughLink); status != KeychainStatus::success) return status;
  const auto read = tavrin::BoundedRead::ofOpen(fd, maxFileBytes);
  // Far beyond what our items take: refused as a file that does not parse,
  // before it costs its size in memory.
  if (read.outcome == tavrin::BoundedRead::Outcome::tooLarge) return KeychainStatus::decodeFailed;
  if (read.outcome != tavrin::BoundedRead::Outcome::read) return KeychainStatus::ioFailed;
  // Bounded nesting, read without recursion.
  const auto parsed = tavrin::wire::parse(read.bytes);
  if (!parsed || !parsed->is_object()) return KeychainStatus::decodeFailed;
  const auto& document = *parsed;
  const auto version = document.find("version");
  const auto list = document.find("items");
  if (version == document.end() || !version->is_number_integer() || version->get<int64_t>() != formatVersion ||
      list == document.end() || !list->is_array())
    return KeychainStatus::decodeFailed;
  for (const auto& entry : *list) {
    if (!entry.is_object()) return KeychainStatus::decodeFailed;
    auto text = [&](const char* key) -> const nlohmann::json* {
      auto found = entry.find(key);
      return found != entry.end() && found->is_string() ? &*found : nullptr;
    };
    const auto* service = text("service");
    const auto* account = text("account");
    const auto* data = text("data");
    if (!service || !account || !data) return KeychainStatus::decodeFailed;
    auto bytes = tavrin::base64::decode(data->get<std::string>());
    if (!bytes) return KeychainStatus::decodeFailed;
    KeychainItem item{service->get<std::string>(), account->get<std::string>(), std::nullopt, std::move(*bytes)};
    if (const auto* label = text("label")) item.label = label->get<std::string>();
    if (const auto flag = entry.find("synchronizable"); flag != entry.end()) {
      if (!flag->is_boolean()) return KeychainStatus::decodeFailed;
      item.synchronizable = flag->get<bool>();
    }
    // A word this version does not know leaves the attribute unset.
    if (const auto* accessible = text("accessible")) {
      for (size_t i = 0; i < accessibilityWords.size(); ++i)
        if (accessible->get_ref<const std::string&>() == accessibilityWords[i])
          item.accessibility = static_cast<KeychainAccessibility>(i);
    }
    items.push_back(std::move(item));
  }
  return KeychainStatus::success;
}

int FileKeychain::save(const std::vector<KeychainItem>& items) const {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& item : items) {
    nlohmann::ordered_json entry;
    entry["service"] = item.service;
    entry["account"] = item.account;
    if (item.label) entry["label"] = *item.label;
    if (item.synchronizable) entry["synchronizable"] = true;
    if (item.accessibility) entry["accessible"] = accessibilityWords[static_cast<size_t>(*item.accessibility)];
    entry["data"] = tavrin::base64::encode(item.data);
    list.push_back(std::move(entry));
  }
  nlohmann::ordered_json document;
  document["version"] = formatVersion;
  document["items"] = std::move(list);
  // Only a folder made here is made private: one that exists (the user's
  // own choice, or a shared folder behind a link) keeps its mode, and the
  // file itself is 0600 wherever it stands.
  std::string failure = makeMissingFolders(file_.parent_path(), 0700);
  // Labels are free text; a replacement character is better than a throw.
  if (failure.empty())
    failure = writeFileAtomically(file_, document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace), 0600);
  if (!failure.empty()) {
    // The reason only: the file's contents are secrets and never logged.
    tavrin::Log::info("keychain file not written: " + failure);
    return KeychainStatus::ioFailed;
  }
  return KeychainStatus::success;
}

KeychainRead FileKeychain::read(const std::string& service, const std::string& account, bool synchronizable) const {
  std::lock_guard lock(mutex_);
  std::vector<KeychainItem> items;
  if (int status = load(items); status != KeychainStatus::success) return {status, std::nullopt};
  auto found = findItem(items, service, account, synchronizable);
  if (found == items.end()) return {KeychainStatus::notFound, std::nullopt};
  return {KeychainStatus::success, *found};
}

int FileKeychain::update(const std::string& service, const std::string& account,
                         const std::optional<std::vector<uint8_t>>& data, const std::optional<std::string>& label,
                         bool synchronizable) {
  std::lock_guard lock(mutex_);
  std::vector<KeychainItem> items;
  if (int status = load(items); status != KeychainStatus::success) return status;
  auto found = findItem(items, service, account, synchronizable);
  if (found == items.end()) return KeychainStatus::notFound;
  if (data) found->data = *data;
  if (label) found->label = *label;
  return save(items);
}

int FileKeychain::add(const KeychainItem& item) {
  std::lock_guard lock(mutex_);
  std::vector<KeychainItem> items;
  // A missing file is an empty keychain; any other failure keeps the file.
  if (int status = load(items); status != KeychainStatus::success && status != KeychainStatus::notFound) return status;
  if (findItem(items, item.service, item.account, item.synchronizable) != items.end())
    return KeychainStatus::duplicateItem;
  items.push_back(item);
  return save(items);
}

int FileKeychain::remove(const std::string& service, const std::string& account, bool synchronizable) {
  std::lock_guard lock(mutex_);
  std::vector<KeychainItem> items;
  if (int status = load(items); status != KeychainStatus::success) return status;
  auto found = findItem(items, service, account, synchronizable);
  if (found == items.end()) return KeychainStatus::notFound;
  items.erase(found);
  return save(items);
}

int FileKeychain::removeAll(const std::string& service, bool synchronizable) {
  std::lock_guard lock(mutex_);
  std::vector<KeychainItem> items;
  if (int status = load(items); status != KeychainStatus::success) return status;
  const auto removed = std::erase_if(items, [&](const KeychainItem& item) {
    return item.service == service && item.synchronizable == synchronizable;
  });
  if (removed == 0) return KeychainStatus::notFound;
  return save(items);
}

}  // namespace platform::linux
