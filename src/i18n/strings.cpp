#include "i18n/strings.h"

namespace tl {
namespace {
struct State {
    std::string language = "en";   // GUI thread
};
State& state() {
    static State s;
    return s;
}
}  // namespace

std::string tr(const std::string& key) { return key; }

void set_language(const std::string& code) { state().language = code; }
std::string language() { return state().language; }

}  // namespace tl
