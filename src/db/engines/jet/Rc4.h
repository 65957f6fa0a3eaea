#pragma once
// RC4, the stream cipher of Jet's header mask, Jet 4 encoded databases and Office's RC4 CryptoAPI
// encryption. OpenSSL 3 keeps RC4 only in its legacy provider, which a system need not load, so it is here.

#include <cstddef>

namespace vt::db::engines::jet {

// XORs data with the RC4 key stream of key (1 to 256 bytes), in place.
void Rc4(const unsigned char* key, std::size_t keySize, unsigned char* data, std::size_t size);

}  // namespace vt::db::engines::jet
