// Host names through the system's resolver.
#pragma once

#include <string>

namespace tl {

// True when the resolver finds an address for `host` (a name, or an address written out).
// Blocks for as long as the resolver takes.
bool host_name_resolves(const std::string& host);

}  // namespace tl
