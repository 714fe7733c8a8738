#include "util/sha256.h"

#if defined(_WIN32)
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

#include <algorithm>

#include "util/text.h"

namespace halvane::util {

// One-shot digest of memory: it cannot fail short of the system's crypto library failing, in
// which case the empty text makes any later comparison fail rather than match.
#if defined(_WIN32)
// Windows: CNG, the system's own implementation (there is no OpenSSL in the Windows build).
std::string sha256Hex(std::string_view bytes) {
  static BCRYPT_ALG_HANDLE algorithm = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (::BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) h = nullptr;
    return h;
  }();
  if (!algorithm) return {};
  unsigned char digest[32];
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) < 0) return {};
  bool good = true;
  for (std::size_t done = 0; good && done < bytes.size();) {
    ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    good = ::BCryptHashData(hash, const_cast<PUCHAR>(p + done), chunk, 0) >= 0;
    done += chunk;
  }
  good = good && ::BCryptFinishHash(hash, digest, sizeof digest, 0) >= 0;
  ::BCryptDestroyHash(hash);
  if (!good) return {};
  return hexEncode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}
#else
std::string sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
  return hexEncode(std::string_view(reinterpret_cast<const char*>(digest), length));
}
#endif

}  // namespace halvane::util
