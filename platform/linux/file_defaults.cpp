#include "platform/linux/file_defaults.h"

#include <cmath>

#include "core/bounded_file.h"
#include "core/log.h"
#include "core/settings_text.h"
#include "core/text.h"
#include "platform/aside_file.h"
#include "platform/atomic_file.h"

namespace platform::linux {

namespace {

constexpr const char* bytesKey = "data";

std::optional<DefaultsValue> fromJson(const nlohmann::json& json) {
  if (json.is_boolean()) return json.get<bool>();
  if (json.is_number_integer()) return json.get<int64_t>();
  if (json.is_number_unsigned()) {
    // Past int64's range the whole number is kept only as a number.
    const auto value = json.get<uint64_t>();
    if (value <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(value);
    return static_cast<double>(value);
  }
  if (json.is_number_float()) return json.get<double>();
  if (json.is_string()) return json.get<std::string>();
  if (json.is_object() && json.size() == 1) {
    const auto found = json.find(bytesKey);
    if (found != json.end() && found->is_string()) {
      if (auto bytes = tavrin::base64::decode(found->get_ref<const std::string&>())) return DefaultsValue(*bytes);
    }
  }
  return std::nullopt;
}

nlohmann::json toJson(const DefaultsValue& value) {
  return std::visit(
      [](const auto& v) -> nlohmann::json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, tavrin::Bytes>) {
          nlohmann::json object = nlohmann::json::object();
          object[bytesKey] = tavrin::base64::encode(v);
          return object;
        } else {
          return v;
        }
      },
      value);
}

}  // namespace

FileDefaults::FileDefaults(std::filesystem::path file) : file_(std::move(file)) {
  auto read = tavrin::BoundedRead::of(file_, tavrin::SettingsText::maxBytes);
  if (read.outcome == tavrin::BoundedRead::Outcome::missing) return;
  std::string why = "does not parse";
  if (read.outcome == tavrin::BoundedRead::Outcome::read) {
    if (auto text = tavrin::SettingsText::read(read.bytes)) {
      values_ = std::move(text->members);
      for (const auto& key : text->outOfRange)
        tavrin::Log::info("defaults: a number in " + key + " is out of range; its registered default applies");
      return;
    }
  } else if (read.outcome == tavrin::BoundedRead::Outcome::tooLarge) {
    why = "is larger than " + std::to_string(tavrin::SettingsText::maxBytes >> 20) + " MiB";
  } else if (read.outcome == tavrin::BoundedRead::Outcome::notAFile) {
    why = "is not a file";
  } else {
    why = "could not be read";
  }
  // Released before the defaults apply: a file at the bound is no reason to
  // keep its bytes.
  std::string().swap(read.bytes);
  const auto aside = keepAside(file_);
  tavrin::Log::info(
      "defaults: " + file_.filename().string() + " " + why + "; " +
      (aside.empty() ? std::string("it could not be moved aside") : "moved to " + aside.filename().string()) +
      ", registered defaults apply");
}

void FileDefaults::registerDefaults(const std::map<std::string, DefaultsValue>& values) {
  std::lock_guard lock(mutex_);
  for (const auto& [key, value] : values) registered_[key] = value;
}

std::optional<DefaultsValue> FileDefaults::stored(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return fromJson(*found);
}

std::optional<DefaultsValue> FileDefaults::registered(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto found = registered_.find(key);
  if (found == registered_.end()) return std::nullopt;
  return found->second;
}

void FileDefaults::set(const std::string& key, const DefaultsValue& value) {
  if (const auto* number = std::get_if<double>(&value); number && !std::isfinite(*number)) {
    tavrin::Log::info("defaults: " + key + " not set: the number is not finite");
    return;
  }
  {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(key);
    std::optional<nlohmann::json> before;
    if (found != values_.end()) before = *found;
    values_[key] = toJson(value);
    if (!save()) {
      // Kept out of memory too: what the next start reads is what this
      // run goes on with.
      if (before)
        values_[key] = std::move(*before);
      else
        values_.erase(key);
      tavrin::Log::info("defaults: " + key + " not set: the file would be larger than " +
                        std::to_string(tavrin::SettingsText::maxBytes >> 20) + " MiB, which no start reads");
      return;
    }
  }
  changed(key);
}

void FileDefaults::remove(const std::string& key) {
  {
    std::lock_guard lock(mutex_);
    if (values_.erase(key) == 0) return;
    save();
  }
  changed(key);
}

bool FileDefaults::save() const {
  // A text that is not UTF-8 is written with replacement characters rather
  // than losing the whole file.
  const auto text = values_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  if (text.size() > tavrin::SettingsText::maxBytes) return false;
  // The keychain's folder: made private only when made here.
  std::string failure = makeMissingFolders(file_.parent_path(), 0700);
  if (failure.empty()) failure = writeFileAtomically(file_, text, 0600);
  if (!failure.empty()) tavrin::Log::info("defaults: file not written: " + failure);
  return true;
}

}  // namespace platform::linux
