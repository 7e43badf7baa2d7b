/*
 * Makes a label speakable: "&Save &&Quit\tCtrl+S" becomes "Save &Quit", and a lone "&" is dropped.
 */
#include "platform/ui/accessibility.h"

namespace tl {

std::string spoken_label(const std::string& label) {
    std::string name;
    for (size_t i = 0; i < label.size() && label[i] != '\t'; ++i) {
        if (label[i] == '&') {
            if (i + 1 < label.size() && label[i + 1] == '&') name += '&', ++i;
            continue;
        }
        name += label[i];
    }
    return name;
}

}  // namespace tl
