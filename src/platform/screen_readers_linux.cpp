// Linux has none of the Windows screen readers: its speech goes through Speech Dispatcher
// (speech/speech_engine_speechd_linux.cpp).
#include "platform/screen_readers.h"

namespace tl {

std::vector<ScreenReader> screen_readers() { return {}; }
bool screen_reader_running(ScreenReader) { return false; }
bool screen_reader_say(ScreenReader, const std::string&, bool) { return false; }
bool screen_reader_stop(ScreenReader) { return false; }
void screen_reader_release(ScreenReader) {}
void set_speech_window(void*) {}
bool process_with_image_running(const std::string&) { return false; }
void reset_screen_readers() {}

}  // namespace tl
