/*
 * Computes SHA-256 through the Windows CNG (bcrypt) calls: a Hash opens the SHA-256 provider and
 * one hash object, takes data in pieces and finishes into 32 bytes written as lowercase hex. Both
 * public functions return an empty string when any step fails.
 */
#include "platform/sha256.h"

#include <cstdio>
#include <vector>

#include "platform/files.h"
#include "platform/win32_text.h"

#include <bcrypt.h>   // after windows.h

namespace tl {
namespace {

constexpr ULONG kDigestBytes = 32;

// One SHA-256 computation through the system's cryptography provider.
class Hash {
public:
    Hash() {
        // When the provider opens but the hash object cannot be made, hash_ is reset so ok() is
        // false; algorithm_ stays set and the destructor closes it.
        if (BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
            !BCRYPT_SUCCESS(::BCryptCreateHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0)))
            hash_ = nullptr;
    }
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;
    ~Hash() {
        if (hash_) ::BCryptDestroyHash(hash_);
        if (algorithm_) ::BCryptCloseAlgorithmProvider(algorithm_, 0);
    }

    bool ok() const { return hash_ != nullptr; }
    bool add(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        while (size > 0) {
            // BCryptHashData takes a ULONG length, so larger spans go in 1 GiB pieces: 3 GiB takes
            // three calls.
            const ULONG chunk = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
            if (!BCRYPT_SUCCESS(::BCryptHashData(hash_, const_cast<PUCHAR>(p), chunk, 0))) return false;
            p += chunk;
            size -= chunk;
        }
        return true;
    }
    std::string hex() {
        unsigned char digest[kDigestBytes];
        if (!BCRYPT_SUCCESS(::BCryptFinishHash(hash_, digest, kDigestBytes, 0))) return {};
        static const char kDigits[] = "0123456789abcdef";
        std::string out;
        for (unsigned char b : digest) {
            out += kDigits[b >> 4];
            out += kDigits[b & 15];
        }
        return out;
    }

private:
    BCRYPT_ALG_HANDLE algorithm_ = nullptr;
    BCRYPT_HASH_HANDLE hash_ = nullptr;
};

}  // namespace

std::string sha256_of(std::string_view bytes) {
    Hash h;
    if (!h.ok() || !h.add(bytes.data(), bytes.size())) return {};
    return h.hex();
}

std::string sha256_of_file(const std::string& path) {
    std::FILE* f = open_file(path, "rb");
    if (!f) return {};
    Hash h;
    bool ok = h.ok();
    std::vector<char> buf(1 << 16);
    std::size_t n;
    while (ok && (n = std::fread(buf.data(), 1, buf.size(), f)) > 0) ok = h.add(buf.data(), n);
    std::fclose(f);
    return ok ? h.hex() : std::string();
}

}  // namespace tl
