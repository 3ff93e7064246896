// Connection links: parsing, names, hosts. Input: a link text, optionally
// followed by a NUL byte and a name to put into it.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/connection_target.h"
#include "core/text.h"
#include "core/url.h"
#include "fuzz/fuzz_check.h"
#include "hostkit/session/connection_link.h"

using tavrin::ConnectionTarget;

namespace {

bool writesBack(const std::string& token) {
  for (char c : token) {
    const bool plain =
        tavrin::text::isASCIIAlnum(c) || std::string_view("-._~!$'()*+,;=:@/?").find(c) != std::string_view::npos;
    if (!plain) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto nul = input.find('\0');
  const auto link = input.substr(0, nul);
  const auto name = nul == std::string_view::npos ? std::string_view("Mac") : input.substr(nul + 1);

  (void)tavrin::URL::parse(link);
  const auto target = ConnectionTarget::parse(link);
  if (target) {
    FUZZ_CHECK(!target->host.empty());
    FUZZ_CHECK(target->webSocketURL().has_value());
    if (!target->hasHostToken()) FUZZ_CHECK(ConnectionTarget::isValidHost(target->host));
    // The link the host writes for a target reads back as that target.
    if (writesBack(target->token)) FUZZ_CHECK(ConnectionTarget::parse(target->shareString()) == target);
  }

  if (const auto linkName = ConnectionTarget::linkName(link)) {
    FUZZ_CHECK(!linkName->empty() && tavrin::text::graphemeCount(*linkName) <= 100);
    FUZZ_CHECK(tavrin::text::trim(*linkName).size() == linkName->size() ||
               tavrin::text::graphemeCount(*linkName) == 100);
  }

  const auto named = qel::ConnectionLink::named(link, name);
  FUZZ_CHECK(named.has_value() == (link.find('#') != std::string_view::npos));
  if (named && target) {
    // A name never changes where the link leads.
    FUZZ_CHECK(ConnectionTarget::parse(*named) == target);
    const auto url = tavrin::URL::parse(tavrin::text::trim(link));
    const auto fragment = tavrin::percent::decode(*url->fragment);
    const bool hadName = fragment->find("n=") != std::string::npos;
    if (*named != link && !hadName && tavrin::text::isValidUTF8(name) && !name.empty()) {
      const auto trimmed = tavrin::text::trim(name);
      const auto expected = trimmed.empty() ? std::nullopt : std::optional(tavrin::text::graphemePrefix(trimmed, 100));
      FUZZ_CHECK(ConnectionTarget::linkName(*named) == expected);
    }
  }

  const auto host = ConnectionTarget::normalizedHost(input);
  if (host) FUZZ_CHECK(ConnectionTarget::isValidHost(*host));
  FUZZ_CHECK(ConnectionTarget::manual(input).has_value() == host.has_value());
  (void)ConnectionTarget::isProtectedNetworkHost(input);
  return 0;
}
