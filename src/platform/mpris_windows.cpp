// MPRIS lives on the D-Bus session bus, which Windows does not have: the service never starts
// and the rest does nothing, so callers need no system test of their own.
#include "platform/mpris.h"

namespace tl {

bool mpris_service_start(MprisHandlers, const std::string&, std::vector<std::string>) { return false; }

void mpris_service_stop() {}

std::string mpris_service_name() { return {}; }

void mpris_service_update(const MprisState&) {}

void mpris_service_seeked(std::int64_t) {}

}  // namespace tl
