/*
 * Shuffles a 256-byte state by the key, then XORs the stream drawn from it into data, so the same
 * call both encrypts and decrypts.
 */
#include "db/engines/jet/Rc4.h"

#include <utility>

namespace vt::db::engines::jet {

void Rc4(const unsigned char* key, std::size_t keySize, unsigned char* data, std::size_t size) {
  unsigned char s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
  for (std::size_t i = 0, j = 0; i < 256; ++i) {
    // keySize must not be 0, since it divides here.
    j = (j + s[i] + key[i % keySize]) & 255;
    std::swap(s[i], s[j]);
  }
  for (std::size_t k = 0, i = 0, j = 0; k < size; ++k) {
    i = (i + 1) & 255;
    j = (j + s[i]) & 255;
    std::swap(s[i], s[j]);
    data[k] ^= s[(s[i] + s[j]) & 255];
  }
}

}  // namespace vt::db::engines::jet
