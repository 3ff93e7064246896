#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/text.h"
#include "core/uuid.h"
#include "platform/keychain.h"

namespace tavrin::client {

// The two secrets of each synced machine that the cloud list does not
// carry: its passphrase and its screen-sharing login, as synchronisable
// keychain items keyed by the machine's id. Items that are not
// synchronisable are never seen, changed or removed here. Nothing is logged.
class CloudSecrets {
 public:
  static constexpr const char* service = "jp.fenwit.tavrin.sync";
  // The keychain's bad-parameter status: a login that cannot be encoded.
  static constexpr int badParameter = -50;

  struct Login {
    std::string username;
    std::string password;
    bool operator==(const Login&) const = default;

    template <class Self, class Visitor>
    static void wireFields(Self& self, Visitor& visit) {
      visit("username", self.username);
      visit("password", self.password);
    }
  };

  explicit CloudSecrets(std::shared_ptr<platform::Keychain> keychain) : keychain_(std::move(keychain)) {}

  // The passphrase; nothing when there is no item, it is not UTF-8, or empty.
  std::optional<std::string> token(const Uuid& machine) const;
  // The keychain's status (0 is success).
  int32_t setToken(const std::string& token, const Uuid& machine);
  // The login; nothing when there is none, it does not decode, or its
  // password is empty (an empty user name is fine).
  std::optional<Login> login(const Uuid& machine) const;
  int32_t setLogin(const Login& login, const Uuid& machine);
  void removeLogin(const Uuid& machine);
  // Both secrets of the machine.
  void remove(const Uuid& machine);
  // Every synchronisable item of `service`, on any account.
  void removeAll();

 private:
  std::optional<Bytes> read(const std::string& account) const;
  int32_t write(const Bytes& bytes, const std::string& account, const char* label);

  std::shared_ptr<platform::Keychain> keychain_;
};

}  // namespace tavrin::client
