// SHA-256 by OpenSSL's libcrypto (its EVP digest interface), over a stream of bytes, so that a
// large file is read in pieces instead of whole.
#include "host/orvel/support/file_digest.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace orvel {
namespace {

// One running digest: update() may be called repeatedly, then hex() once, since finishing the
// digest ends the context's use. The context is freed with the object, also when the constructor
// throws.
class Sha256 {
 public:
  Sha256() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
      throw std::runtime_error("SHA-256: libcrypto could not start a digest");
  }

  void update(const void *data, std::size_t size) {
    if (EVP_DigestUpdate(context_.get(), data, size) != 1)
      throw std::runtime_error("SHA-256: libcrypto could not digest the bytes");
  }

  // 64 lower-case hex digits.
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context_.get(), digest, &size) != 1)
      throw std::runtime_error("SHA-256: libcrypto could not finish the digest");
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
      // The high half of the byte goes first and a leading zero is kept, so 0x0b gives "0b" and
      // the 32 bytes of SHA-256 give 64 digits.
      text += kDigits[digest[i] >> 4];
      text += kDigits[digest[i] & 15];
    }
    return text;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> context_;
};

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes.data(), bytes.size());
  return hash.hex();
}

std::string sha256_hex_of_written(const std::function<void(const ByteSink &)> &write) {
  Sha256 hash;
  // The sink refers to the local hash, so `write` must make all its calls before it returns and
  // must not keep the sink. How the bytes are split into pieces does not change the digest.
  write([&](std::string_view piece) {
    hash.update(reinterpret_cast<const unsigned char *>(piece.data()), piece.size());
  });
  return hash.hex();
}

std::string file_sha256_hex(const std::string &path) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path.c_str(), "rb"),
                                                              std::fclose);
  if (!file) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  Sha256 hash;
  unsigned char buffer[1 << 16];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) hash.update(buffer, got);
  // fread returns 0 both at the end of the file and on an error. Without this check, a read that
  // failed halfway would yield the digest of only the first part.
  if (std::ferror(file.get()))
    throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  return hash.hex();
}

}  // namespace orvel
