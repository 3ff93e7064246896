#include "client/link_facts.h"

#include <algorithm>

#include "core/enum_words.h"

namespace tavrin::client {

bool LinkFacts::offers(HostFeature feature) const {
  return std::find(features.begin(), features.end(), rawValue(feature)) != features.end();
}

bool LinkFacts::canWakeOthers() const { return network && offers(HostFeature::wake); }

bool LinkFacts::canWake(const HostNetwork& target) const {
  return canWakeOthers() && network->sharesNetwork(target) && network->mac != target.mac;
}

LinkFacts::Store::Store(std::shared_ptr<platform::Defaults> defaults, std::shared_ptr<NotificationCenter> notifications,
                        ClockPtr clock)
    : defaults_(std::move(defaults)), notifications_(std::move(notifications)), clock_(std::move(clock)) {}

std::optional<LinkFacts> LinkFacts::Store::load(const std::string& key) const {
  const auto bytes = defaults_->data(key);
  if (!bytes) return std::nullopt;
  return wire::decode<LinkFacts>(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

void LinkFacts::Store::remember(const HostInfo& info, const std::string& key) {
  const auto old = load(key);
  LinkFacts facts{info.network ? info.network : (old ? old->network : std::nullopt),
                  info.actions.value_or(std::vector<std::string>{}), Date::fromUnix(clock_->now()), info.wakeArmed,
                  info.laptop};
  if (old && old->network == facts.network && old->features == facts.features && old->wakeArmed == facts.wakeArmed &&
      old->laptop == facts.laptop) {
    return;
  }
  store(facts, key);
}

void LinkFacts::Store::markArmed(const std::string& key) {
  auto facts = load(key);
  if (!facts) return;
  facts->wakeArmed = true;
  store(*facts, key);
}

void LinkFacts::Store::store(const LinkFacts& facts, const std::string& key) {
  // A value that does not encode (a feature word that is not UTF-8) leaves
  // the stored facts as they were; observers still hear of the change.
  if (const auto text = wire::encode(facts)) defaults_->set(key, Bytes(text->begin(), text->end()));
  if (notifications_) notifications_->post(changed, key);
}

}  // namespace tavrin::client
