/*
 * Maps each ScreenReader value to the name the player shows; a value outside the enumeration gives
 * an empty string.
 */
#include "platform/screen_readers.h"

const char* tl::screen_reader_name(ScreenReader reader) {
    switch (reader) {
        case ScreenReader::Jaws: return "JAWS";
        case ScreenReader::WindowEyes: return "Window eyes";
        case ScreenReader::Nvda: return "NVDA";
        case ScreenReader::SystemAccess: return "System access";
        case ScreenReader::Supernova: return "Supernova";
        case ScreenReader::ZoomText: return "ZoomText";
        case ScreenReader::Zdsr: return "ZDSR";
        case ScreenReader::Cobra: return "Cobra";
        case ScreenReader::UiAutomation: return "UI Automation";
        case ScreenReader::SystemVoice: return "Windows voice";
    }
    return "";
}
