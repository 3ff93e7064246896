#include "client/cloud_secrets.h"

#include "core/text.h"
#include "core/wire_coding.h"

namespace tavrin::client {

namespace {

namespace Status = platform::KeychainStatus;

constexpr bool synchronizable = true;
constexpr const char* tokenLabel = "Tavrin Veru の合言葉（iCloud）";
constexpr const char* loginLabel = "Tavrin の画面共有のログイン（iCloud）";

std::string tokenAccount(const Uuid& machine) { return "token." + machine.text(); }
std::string loginAccount(const Uuid& machine) { return "vnc." + machine.text(); }

std::string_view textOf(const Bytes& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

std::optional<Bytes> CloudSecrets::read(const std::string& account) const {
  auto result = keychain_->read(service, account, synchronizable);
  if (result.status != Status::success || !result.item) return std::nullopt;
  return std::move(result.item->data);
}

int32_t CloudSecrets::write(const Bytes& bytes, const std::string& account, const char* label) {
  // The same bytes again change nothing, not even the label.
  if (read(account) == bytes) return Status::success;
  const int updated = keychain_->update(service, account, bytes, std::nullopt, synchronizable);
  if (updated != Status::notFound) return updated;
  platform::KeychainItem item{service, account, std::string(label), bytes};
  item.synchronizable = synchronizable;
  item.accessibility = platform::KeychainAccessibility::afterFirstUnlock;
  return keychain_->add(item);
}

std::optional<std::string> CloudSecrets::token(const Uuid& machine) const {
  const auto bytes = read(tokenAccount(machine));
  if (!bytes || bytes->empty() || !text::isValidUTF8(textOf(*bytes))) return std::nullopt;
  return std::string(textOf(*bytes));
}

int32_t CloudSecrets::setToken(const std::string& token, const Uuid& machine) {
  return write(Bytes(token.begin(), token.end()), tokenAccount(machine), tokenLabel);
}

std::optional<CloudSecrets::Login> CloudSecrets::login(const Uuid& machine) const {
  const auto bytes = read(loginAccount(machine));
  if (!bytes) return std::nullopt;
  auto login = wire::decode<Login>(textOf(*bytes));
  if (!login || login->password.empty()) return std::nullopt;
  return login;
}

int32_t CloudSecrets::setLogin(const Login& login, const Uuid& machine) {
  const auto text = wire::encode(login);
  if (!text) return badParameter;
  return write(Bytes(text->begin(), text->end()), loginAccount(machine), loginLabel);
}

void CloudSecrets::removeLogin(const Uuid& machine) {
  keychain_->remove(service, loginAccount(machine), synchronizable);
}

void CloudSecrets::remove(const Uuid& machine) {
  keychain_->remove(service, tokenAccount(machine), synchronizable);
  keychain_->remove(service, loginAccount(machine), synchronizable);
}

void CloudSecrets::removeAll() { keychain_->removeAll(service, synchronizable); }

}  // namespace tavrin::client
