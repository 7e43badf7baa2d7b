// SHA-256 digests, as 64 lowercase hexadecimal digits.
#pragma once

#include <string>
#include <string_view>

namespace tl {

std::string sha256_of(std::string_view bytes);
// The digest of the file's bytes; empty when it cannot be opened.
std::string sha256_of_file(const std::string& path);

}  // namespace tl
