#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/text.h"

namespace tavrin {

// The store where the entries of all the user's devices meet: bytes under
// text keys. Shared by reference; it reports no failures to its callers.
class KeyValueCloud {
 public:
  virtual ~KeyValueCloud() = default;
  // The bytes under `key`, or nothing when it holds none.
  virtual std::optional<Bytes> data(const std::string& key) const = 0;
  // Stores `bytes` under `key`, or removes the key when there are none.
  virtual void setData(const std::optional<Bytes>& bytes, const std::string& key) = 0;
  // Every key the store holds now, in no promised order.
  virtual std::vector<std::string> keys() const = 0;
};

}  // namespace tavrin
