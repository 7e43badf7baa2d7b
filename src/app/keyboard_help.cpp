/*
 * Builds the keyboard help list from the accelerator table, one row per command with its first
 * key. Names come from kOwnNames first and from the translated menu bar otherwise, stripped by
 * plain_menu_text. filter_help_rows narrows the rows by case-folded substring tests on
 * help_row_text. show_keyboard_help passes the window's choice on to on_key_command.
 */
#include "app/keyboard_help.h"

#include <sstream>

#include "app/main_window.h"
#include "base/command_ids.h"
#include "i18n/strings.h"

namespace tl {
namespace {

// The commands that no menu names.
struct OwnName {
    int command;
    const char* name;
};
// Searched before the menus, so an entry here wins over a menu item with the same command. The
// names are translated when they are looked up, not here.
constexpr OwnName kOwnNames[] = {
    {kCmdMute, "Mute"},
    {kCmdPrevSeekUnit, "Previous seek unit"},
    {kCmdNextSeekUnit, "Next seek unit"},
    {kCmdSleepTimer, "Sleep timer"},
    {kCmdEffectPrev, "Previous effect"},
    {kCmdEffectNext, "Next effect"},
    {kCmdEffectUp, "Current effect up"},
    {kCmdEffectDown, "Current effect down"},
    {kCmdEffectReset, "Reset current effect"},
    {kCmdEffectMin, "Current effect to minimum"},
    {kCmdEffectMax, "Current effect to maximum"},
    {kCmdDeviceMenu, "Output device menu"},
    {kCmdPresetsMenu, "Presets menu"},
    {240, "Volume in the effect cycle"},
    {241, "Pitch in the effect cycle"},
    {242, "Tempo in the effect cycle"},
    {243, "Rate in the effect cycle"},
    {244, "Reverb on or off"},
    {245, "Echo on or off"},
    {246, "EQ on or off"},
    {247, "Compressor on or off"},
    {248, "Stereo width on or off"},
    {249, "Center cancel on or off"},
    {kCmdToggle3d, "3D audio on or off"},
    {kCmdToggleConvolution, "Convolution reverb on or off"},
    {kCmdToggleSkipSilence, "Skip silence on or off"},
    {kCmdSpeakSilenceSkipped, "Time saved by skipping silence"},
    {261, "Speak title"},
    {262, "Speak artist"},
    {263, "Speak album"},
    {264, "Speak year"},
    {265, "Speak track number"},
    {266, "Speak genre"},
    {267, "Speak comment"},
    {268, "Speak format"},
    {269, "Speak duration"},
    {260, "Speak file name"},
    {270, "Show title"},
    {271, "Show artist"},
    {272, "Show album"},
    {273, "Show year"},
    {274, "Show track number"},
    {275, "Show genre"},
    {276, "Show comment"},
    {277, "Show format"},
    {278, "Show duration"},
    {279, "Show file name"},
    {kCmdAddBookmark, "Add bookmark"},
    {kCmdBookmarks, "Bookmarks"},
    {kCmdRecord, "Recording on or off"},
    {kCmdKeyboardHelp, "Keyboard help"},
};

// A menu text as a name: no "&" ("&&" stays one "&"), nothing from the tab on, no closing dots.
std::string plain_menu_text(const std::string& text) {
    // Example: "&Open...\tCtrl+O" is copied up to the tab as "Open...", and then the dots go,
    // giving "Open". "Save && Quit" gives "Save & Quit".
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\t') break;
        if (text[i] == '&') {
            // A doubled ampersand copies its second byte and steps over it. A single one is
            // dropped, even as the last character.
            if (i + 1 < text.size() && text[i + 1] == '&') out += text[++i];
            continue;
        }
        out += text[i];
    }
    while (out.ends_with(".")) out.pop_back();
    // This runs after the dots are stripped and before the trailing spaces, so a name with a space
    // before an ellipsis also ends as the bare name.
    if (out.ends_with("\xE2\x80\xA6")) out.resize(out.size() - 3);   // an ellipsis
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Lower case for matching: ASCII, and the accented capitals of Latin-1 (É, À, Ç, ...) in UTF-8.
std::string folded(const std::string& text) {
    std::string out = text;
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c - 'A' + 'a');
        } else if (c == 0xC3 && i + 1 < out.size()) {
            unsigned char d = static_cast<unsigned char>(out[i + 1]);
            if (d >= 0x80 && d <= 0x9E && d != 0x97) out[i + 1] = static_cast<char>(d + 0x20);
            ++i;
        }
    }
    return out;
}

}  // namespace

// The modifiers always come in the order Ctrl, Shift, Alt, whatever bits are set: Ctrl and Shift
// with 'E' give "Ctrl+Shift+E".
std::string key_display_name(int mods, int key) {
    std::string text;
    if (mods & kModCtrl) text += "Ctrl+";
    if (mods & kModShift) text += "Shift+";
    if (mods & kModAlt) text += "Alt+";
    switch (key) {
        case kKeySpace: return text + tr("Space");
        case kKeyLeft: return text + tr("Left");
        case kKeyRight: return text + tr("Right");
        case kKeyUp: return text + tr("Up");
        case kKeyDown: return text + tr("Down");
        case kKeyHome: return text + "Home";
        case kKeyEnd: return text + "End";
        case kKeyBack: return text + tr("Backspace");
        case kKeyF11: return text + "F11";
        case kKeyF1: return text + "F1";
        case ',': return text + tr("Comma");
        case '.': return text + tr("Period");
        default: break;
    }
    // Any other printable ASCII key above space is shown as its own character. Any other key gives
    // "", which drops the modifier prefix as well.
    if (key > ' ' && key < 0x7F) return text + static_cast<char>(key);
    return {};
}

std::string command_display_name(int command) {
    for (const OwnName& n : kOwnNames)
        if (n.command == command) return tr(n.name);
    for (const MenuDef& menu : menu_bar_model())
        for (const MenuItemDef& item : menu.items)
            if (item.id == command && item.kind != MenuItemDef::Separator) return plain_menu_text(tr(item.text));
    return {};
}

std::vector<HelpRow> keyboard_help_rows() {
    std::vector<HelpRow> rows;
    for (const Accelerator& a : accelerator_table()) {
        bool seen = false;
        // This scans the rows built so far, so only the first accelerator for a command makes its
        // row. Later keys for the same command are dropped.
        for (const HelpRow& r : rows) seen = seen || r.command == a.command;
        if (seen) continue;
        std::string name = command_display_name(a.command);
        // Commands with no name are left out. A key that key_display_name cannot name still gives
        // a row, with an empty key.
        if (name.empty()) continue;
        rows.push_back({a.command, std::move(name), key_display_name(a.mods, a.key)});
    }
    return rows;
}

std::vector<HelpRow> filter_help_rows(const std::vector<HelpRow>& rows, const std::string& filter) {
    std::vector<std::string> words;
    std::istringstream in(folded(filter));
    // The filter is folded before it is split on whitespace, so words and rows compare in the same
    // case. A blank filter gives no words, and every row passes.
    for (std::string w; in >> w;) words.push_back(w);
    std::vector<HelpRow> out;
    for (const HelpRow& r : rows) {
        const std::string text = folded(help_row_text(r));
        bool all = true;
        // Each word is a substring test at any position and in any order: "ctrl o" keeps "Open,
        // Ctrl+O".
        for (const std::string& w : words) all = all && text.find(w) != std::string::npos;
        if (all) out.push_back(r);
    }
    return out;
}

std::string help_row_text(const HelpRow& row) { return row.name + ", " + row.key; }

KeyboardHelpHooks& keyboard_help_hooks() {
    // Constructed on first use. show stays empty until the front end installs it, and
    // show_keyboard_help then does nothing.
    static KeyboardHelpHooks h;
    return h;
}

void show_keyboard_help() {
    // Choosing the help command itself is ignored rather than reopening the window. Every other
    // choice goes through on_key_command, so an unavailable command is spoken about instead of
    // run.
    if (!keyboard_help_hooks().show) return;
    // The window is closed when show returns: the command acts on the main window, as its key.
    if (const int command = keyboard_help_hooks().show(); command != 0 && command != kCmdKeyboardHelp)
        on_key_command(command);
}

}  // namespace tl
