/*
 * Records where errors are raised and words the index error.
 */
#include "errors.h"

#include "decimal.h"

namespace reader {

// Inlined, this would record its caller's caller.
Exception::Exception(std::string message)
    : message_(std::move(message)),
      address_(__builtin_extract_return_addr(__builtin_return_address(0))) {}

std::string ListIndexMessage(long long index) {
  return "List index out of bounds (" + DecimalText(index) + ")";
}

}  // namespace reader
