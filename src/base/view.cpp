/*
 * Keeps one listener in a function-local static and passes each change's part bits to it; with
 * none installed, nothing happens.
 */
#include "base/view.h"

#include <utility>

namespace tl {
namespace {

std::function<void(unsigned)>& listener() {
    static std::function<void(unsigned)> l;   // GUI thread
    return l;
}

}  // namespace

void view_changed(unsigned parts) {
    if (listener()) listener()(parts);
}

void set_view_listener(std::function<void(unsigned parts)> l) { listener() = std::move(l); }

}  // namespace tl
