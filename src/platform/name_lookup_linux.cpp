/*
 * Asks getaddrinfo for stream addresses of the host and reports only whether the lookup succeeded;
 * the address list is freed unused.
 */
#include "platform/name_lookup.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/types.h>

namespace tl {

bool host_name_resolves(const std::string& host) {
    if (host.empty()) return false;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const int r = getaddrinfo(host.c_str(), nullptr, &hints, &res);
    if (res) freeaddrinfo(res);
    return r == 0;
}

}  // namespace tl
