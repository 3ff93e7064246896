#include "hostkit/session/natural_order.h"

#include <unicode/ucol.h>

namespace qel {

NaturalOrder::NaturalOrder() {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open("", &status);
  if (U_FAILURE(status)) {
    if (collator) ucol_close(collator);
    return;
  }
  ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
  // Letters and accents count, letter case does not.
  ucol_setStrength(collator, UCOL_SECONDARY);
  if (U_FAILURE(status)) {
    ucol_close(collator);
    return;
  }
  collator_ = collator;
}

NaturalOrder::~NaturalOrder() {
  if (collator_) ucol_close(collator_);
}

bool NaturalOrder::operator()(std::string_view a, std::string_view b) const {
  if (collator_) {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = ucol_strcollUTF8(collator_, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                                     static_cast<int32_t>(b.size()), &status);
    if (U_SUCCESS(status)) return result == UCOL_LESS;
  }
  return a < b;
}

}  // namespace qel
