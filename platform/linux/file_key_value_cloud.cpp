#include "platform/linux/file_key_value_cloud.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/log.h"
#include "platform/aside_file.h"
#include "platform/atomic_file.h"

namespace platform::linux {

FileKeyValueCloud::Load FileKeyValueCloud::load(std::map<std::string, std::string>& values) const {
  values.clear();
  std::error_code error;
  if (!std::filesystem::exists(file_, error)) return error ? Load::unreadable : Load::missing;
  std::ifstream in(file_, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  if (!in) return Load::unreadable;
  const auto document = nlohmann::json::parse(buffer.str(), nullptr, false);
  if (document.is_discarded() || !document.is_object()) return Load::unreadable;
  for (auto it = document.begin(); it != document.end(); ++it) {
    if (!it->is_string()) return Load::unreadable;
    values.emplace(it.key(), it->get<std::string>());
  }
  return Load::read;
}

std::optional<tavrin::Bytes> FileKeyValueCloud::data(const std::string& key) const {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::string> values;
  if (load(values) != Load::read) return std::nullopt;
  const auto found = values.find(key);
  if (found == values.end()) return std::nullopt;
  return tavrin::base64::decode(found->second);
}

std::vector<std::string> FileKeyValueCloud::keys() const {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::string> values;
  std::vector<std::string> out;
  if (load(values) != Load::read) return out;
  out.reserve(values.size());
  for (const auto& [key, value] : values) out.push_back(key);
  return out;
}

void FileKeyValueCloud::setData(const std::optional<tavrin::Bytes>& bytes, const std::string& key) {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::string> values;
  const Load loaded = load(values);
  if (loaded == Load::unreadable) {
    const auto aside = keepAside(file_);
    if (aside.empty()) {
      tavrin::Log::info("cloud store: " + file_.filename().string() + " is unreadable and could not be moved aside; " +
                        "nothing written");
      return;
    }
    tavrin::Log::info("cloud store: " + file_.filename().string() + " was unreadable, kept as " +
                      aside.filename().string());
  }
  if (bytes)
    values[key] = tavrin::base64::encode(*bytes);
  else if (values.erase(key) == 0 && loaded != Load::unreadable)
    return;
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  for (const auto& [name, value] : values) document[name] = value;
  std::error_code error;
  std::filesystem::create_directories(file_.parent_path(), error);
  // Keys come from the callers; one that is not UTF-8 is stored with
  // replacement characters rather than failing every later write.
  const std::string failure =
      writeFileAtomically(file_, document.dump(1, ' ', false, nlohmann::json::error_handler_t::replace), 0600);
  if (!failure.empty()) tavrin::Log::info("cloud store: file not written: " + failure);
}

}  // namespace platform::linux
