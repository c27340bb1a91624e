/*
 * Computes the SHA-256 of a byte string with OpenSSL's one-shot EVP_Digest and renders it as
 * lowercase hex, high nibble first, throwing std::runtime_error when OpenSSL reports failure.
 */
#include "update/digest.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace jorvanteli::cli::update {

std::string sha256_hex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 0xF];
  }
  return out;
}

}  // namespace jorvanteli::cli::update
