/*
 * Does the same lookup with GetAddrInfoW on the widened UTF-8 name. Winsock is started once per
 * process by a static initialiser; if that start fails, every lookup answers false.
 */
#include "platform/name_lookup.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

#include "platform/win32_text.h"

namespace tl {

bool host_name_resolves(const std::string& host) {
    if (host.empty()) return false;
    // Winsock, started once for the life of the process.
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) return false;
    ADDRINFOW hints{};
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* res = nullptr;
    const int r = ::GetAddrInfoW(win32::widen(host).c_str(), nullptr, &hints, &res);
    if (res) ::FreeAddrInfoW(res);
    return r == 0;
}

}  // namespace tl
