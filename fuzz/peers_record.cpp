// The peers record as read from the keychain file: any bytes are a list of
// peers or nothing, and the peers kept write back to a record that reads the
// same.
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "hostkit/links/vault_peer_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto peers = qel::VaultPeerStore::decode(qel::PeerVault::Bytes(data, data + size));
  if (!peers) return 0;
  const auto written = qel::VaultPeerStore::encode(*peers);
  FUZZ_CHECK(written.has_value());
  const auto again = qel::VaultPeerStore::decode(*written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *peers);
  return 0;
}
