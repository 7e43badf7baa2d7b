// The Windows screen readers, each reached through what it offers other programs: a library of
// its own (NVDA, System Access, Supernova, ZDSR), an automation object (JAWS, Window-Eyes,
// ZoomText, Cobra), or Windows' UI Automation notification for any other reader. The speech
// bridge (speech/speech_engines_windows.cpp) makes one engine of each. Linux has none of them:
// the list there is empty and every operation fails.
//
// Everything here runs on the GUI thread only. The state of each reader (its library and the
// functions bound from it, its automation objects) lives in this module until released.
//
// Libraries are looked for first by their plain file name as the system searches, then under
// the same name in the folder of the executable (exe_folder(), which tests point elsewhere).
// A library lacking a function the reader needs is freed at once, the reader counts as not
// running, and the load is tried again at the next call.
#pragma once

#include <string>
#include <vector>

namespace tl {

enum class ScreenReader { Jaws, WindowEyes, Nvda, SystemAccess, Supernova, ZoomText, Zdsr, Cobra, UiAutomation,
                          // Not a reader: Windows' own voice (SAPI 5), for whoever runs none.
                          // Never in screen_readers(); the speech bridge adds it when asked to.
                          SystemVoice };

// The screen readers of this system in the order they are probed: the eight readers, then the
// UI Automation notification. Empty on Linux.
std::vector<ScreenReader> screen_readers();
// The name the player shows for it ("JAWS", "Window eyes", "NVDA", ...).
const char* screen_reader_name(ScreenReader reader);

// Whether the reader runs now (loading its library when needed).
bool screen_reader_running(ScreenReader reader);
// Hands UTF-8 text to the reader; interrupt first cuts off what it is saying, where the reader
// can be told so. True when the reader took it.
bool screen_reader_say(ScreenReader reader, const std::string& text, bool interrupt);
bool screen_reader_stop(ScreenReader reader);
// Frees its library and its objects; the next call loads or creates them again.
void screen_reader_release(ScreenReader reader);

// The player's main window (an HWND on Windows), the element UI Automation notifications are
// raised on; null takes it away. Without one that engine does not run.
void set_speech_window(void* native_handle);

// Whether a running process has an executable path containing `part`, letters compared
// without case (Windows; always false on Linux). How Cobra is found.
bool process_with_image_running(const std::string& part);

// Tests: every reader released and the remembered answers (Cobra's process search) forgotten.
void reset_screen_readers();

}  // namespace tl
