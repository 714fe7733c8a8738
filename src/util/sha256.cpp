#include "util/sha256.h"

#include <openssl/evp.h>

#include "util/text.h"

namespace halvane::util {

std::string sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // One-shot digest of memory: it cannot fail short of an allocation failure inside OpenSSL, in
  // which case the empty text makes any later comparison fail rather than match.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
  return hexEncode(std::string_view(reinterpret_cast<const char*>(digest), length));
}

}  // namespace halvane::util
