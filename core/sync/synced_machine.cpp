#include "core/sync/synced_machine.h"

#include "core/unicode.h"

namespace tavrin {

namespace {

bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return !a && !b;
  return unicode::canonicallyEqual(*a, *b);
}

}  // namespace

bool SyncedMachine::operator==(const SyncedMachine& other) const {
  return id == other.id && kind == other.kind && mode == other.mode && port == other.port && vncPort == other.vncPort &&
         usesLink == other.usesLink && order == other.order && pinned == other.pinned && groupID == other.groupID &&
         unicode::canonicallyEqual(name, other.name) && unicode::canonicallyEqual(host, other.host) &&
         sameText(outsideHost, other.outsideHost);
}

bool SyncedGroup::operator==(const SyncedGroup& other) const {
  return id == other.id && order == other.order && unicode::canonicallyEqual(name, other.name);
}

}  // namespace tavrin
