/*
 * Computes SHA-256 with OpenSSL's EVP interface, in one call over a buffer or streamed from a file
 * in 64 KiB reads, and writes the digest as lowercase hex; an OpenSSL failure or a file that
 * cannot be opened gives an empty string.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>

#include <cstdio>
#include <vector>

namespace tl {
namespace {

std::string hex_of(const unsigned char* digest, unsigned length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned i = 0; i < length; ++i) {
        // Each byte gives two digits, high nibble first: 0xa7 becomes "a7".
        out += kDigits[digest[i] >> 4];
        out += kDigits[digest[i] & 15];
    }
    return out;
}

}  // namespace

std::string sha256_of(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr)) return {};
    return hex_of(digest, length);
}

std::string sha256_of_file(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) {
        std::fclose(f);
        return {};
    }
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::vector<char> buf(1 << 16);
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) EVP_DigestUpdate(ctx, buf.data(), n);
    std::fclose(f);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    return hex_of(digest, length);
}

}  // namespace tl
