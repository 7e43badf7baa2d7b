/*
 * Keeps the user's global hotkeys and the four media keys grabbed, and maps their presses to
 * commands. One shared HotkeyState holds the records loaded from [Hotkeys], the grab and ungrab
 * functions, the ids currently grabbed and the next id to hand out. Each record gets a fresh id
 * when it is loaded or added, and hotkey_command() turns that id back into a command. Every change
 * is saved at once, and combinations another program holds are reported by speech. Plain keys are
 * kept but never grabbed.
 */
#include "app/hotkeys.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>

#include "base/command_ids.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/ui_services.h"
#include "i18n/strings.h"
#include "platform/global_keys.h"
#include "platform/virtual_keys.h"
#include "speech/speech.h"

namespace tl {
namespace {

constexpr const char* kSection = "Hotkeys";

// Only a combination another program holds counts as failed: without an X display (Wayland, a
// console) or for a key this keyboard lacks there is nobody to tell.
bool x11_grab(int id, unsigned modifiers, unsigned key) {
    // Any result but Taken counts as success, so the caller records the id as grabbed.
    return global_keys_grab(id, modifiers, vk_to_keysym(key)) != GrabResult::Taken;
}

void x11_ungrab(int id) { global_keys_ungrab(id); }

// One unsigned decimal field of an entry: digits only.
bool parse_field(std::string_view text, long long& out) {
    if (text.empty()) return false;
    // A leading '-' passes this check; parse_hotkey_entry() rejects the negative value.
    size_t start = text[0] == '-' ? 1 : 0;
    if (start == text.size()) return false;
    for (size_t i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    // The digit check above keeps out "+1" and spaces; from_chars then rejects values too large
    // for long long.
    auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

bool is_grabbed(int id) {
    const std::vector<int>& g = hotkeys().grabbed;
    return std::find(g.begin(), g.end(), id) != g.end();
}

bool grab_record(const HotkeyRecord& r) {
    HotkeyState& s = hotkeys();
    // Already held: returns true without grabbing a second time.
    if (is_grabbed(r.id)) return true;
    if (!hotkey_may_be_global(r.modifiers, r.key)) return true;   // kept, never grabbed: not "taken"
    // Without a grab function the record counts as failed.
    const bool ok = s.grab && s.grab(r.id, r.modifiers, r.key);
    if (ok) s.grabbed.push_back(r.id);
    return ok;
}

void ungrab_id(int id) {
    HotkeyState& s = hotkeys();
    // ungrab is called even for an id that is not held, and every copy of the id leaves the
    // grabbed list.
    if (s.ungrab) s.ungrab(id);
    std::erase(s.grabbed, id);
}

// "Ctrl+Shift+P is in use by another program": spoken and shown.
void tell_taken(const std::string& combos) {
    const std::string text = format(tr("%s is in use by another program").c_str(), combos.c_str());
    speak(text);
    ui().message_box(text, tr("Error"), MessageIcon::Warning);
}

}  // namespace

const std::array<HotkeyAction, kHotkeyActionCount>& hotkey_actions() {
    // A row's position in this table is the action number stored in the settings and used by
    // hotkey_command(), so reordering rows changes what saved hotkeys do.
    static const std::array<HotkeyAction, kHotkeyActionCount> kActions{{
        {"Play/Pause", kCmdPlayPause},
        {"Play", kCmdPlay},
        {"Pause", kCmdPause},
        {"Stop", kCmdStop},
        {"Previous Track", kCmdPrevious},
        {"Next Track", kCmdNext},
        {"Seek Backward", kCmdSeekBack},
        {"Seek Forward", kCmdSeekForward},
        {"Previous Seek Unit", kCmdPrevSeekUnit},
        {"Next Seek Unit", kCmdNextSeekUnit},
        {"Speak Seek Unit", kCmdSpeakSeekUnit},
        {"Volume Up", kCmdVolumeUp},
        {"Volume Down", kCmdVolumeDown},
        {"Speak Elapsed", kCmdSpeakElapsed},
        {"Speak Remaining", kCmdSpeakRemaining},
        {"Speak Total", kCmdSpeakTotal},
        {"Speak Now Playing", kCmdNowPlaying},
        {"Previous Effect", kCmdEffectPrev},
        {"Next Effect", kCmdEffectNext},
        {"Increase Effect", kCmdEffectUp},
        {"Decrease Effect", kCmdEffectDown},
        {"Toggle Volume", kCmdToggleVolume},
        {"Toggle Pitch", 241},
        {"Toggle Tempo", 242},
        {"Toggle Rate", kCmdToggleRate},
        {"Toggle Reverb", kCmdToggleReverb},
        {"Toggle Echo", 245},
        {"Toggle EQ", 246},
        {"Toggle Compressor", 247},
        {"Toggle Stereo Width", 248},
        {"Toggle Center Cancel", kCmdToggleCenterCancel},
        {"Toggle Convolution Reverb", kCmdToggleConvolution},
        {"Toggle 3D Audio", kCmdToggle3d},
        {"Toggle Window", kCmdToggleWindow},
        {"YouTube Search", kCmdYoutube},
        {"Toggle Recording", kCmdRecord},
        {"Toggle Shuffle", kCmdShuffle},
        {"Audio Device Menu", kCmdDeviceMenu},
        {"Toggle Mute", kCmdMute},
        {"Sleep Timer", kCmdSleepTimer},
        {"Toggle Skip Silence", kCmdToggleSkipSilence},
    }};
    return kActions;
}

const std::array<MediaKey, 4>& media_keys() {
    // Grabbed with no modifiers, and checked before the records in hotkey_command().
    static const std::array<MediaKey, 4> kKeys{{
        {kMediaKeyIdFirst + 0, kVkMediaPlayPause, kCmdPlayPause},
        {kMediaKeyIdFirst + 1, kVkMediaStop, kCmdStop},
        {kMediaKeyIdFirst + 2, kVkMediaPrevTrack, kCmdPrevious},
        {kMediaKeyIdFirst + 3, kVkMediaNextTrack, kCmdNext},
    }};
    return kKeys;
}

HotkeyState& hotkeys() {
    // Initialised once with the X11 grab functions; reset_hotkeys() puts them back after clearing
    // the state.
    static HotkeyState s = [] {
        HotkeyState init;
        init.grab = x11_grab;
        init.ungrab = x11_ungrab;
        return init;
    }();
    return s;
}

void reset_hotkeys() {
    HotkeyState& s = hotkeys();
    // Drops the records, the grabbed list and the id counter without ungrabbing anything still
    // held.
    s = HotkeyState{};
    s.grab = x11_grab;
    s.ungrab = x11_ungrab;
}

bool parse_hotkey_entry(const std::string& text, HotkeyRecord& out) {
    std::string_view rest(text);
    long long fields[3];
    // Exactly three comma-separated fields; the third takes the rest. So "1,2,3,4" fails on "3,4",
    // and "1,2" fails for lack of a second comma. Example: "3,80,0" gives modifiers 3, key 80 and
    // action 0.
    for (int i = 0; i < 3; ++i) {
        size_t comma = rest.find(',');
        std::string_view field = i < 2 ? rest.substr(0, comma) : rest;
        if (i < 2 && comma == std::string_view::npos) return false;
        if (!parse_field(field, fields[i])) return false;
        if (i < 2) rest.remove_prefix(comma + 1);
    }
    // Modifiers and key are unsigned 32-bit numbers; the action indexes the table.
    if (fields[0] < 0 || fields[0] > 0xFFFFFFFFLL || fields[1] < 0 || fields[1] > 0xFFFFFFFFLL) return false;
    if (fields[2] < 0 || fields[2] >= kHotkeyActionCount) return false;
    out.modifiers = static_cast<unsigned>(fields[0]);
    out.key = static_cast<unsigned>(fields[1]);
    out.action = static_cast<int>(fields[2]);
    // The id is left for the caller to assign.
    return true;
}

std::string format_hotkey_entry(const HotkeyRecord& r) {
    return format("%u,%u,%d", r.modifiers, r.key, r.action);
}

void load_hotkeys(const IniDocument& doc) {
    HotkeyState& s = hotkeys();
    // Enabled defaults to on when the entry is missing.
    s.enabled = ini_get_int(doc, kSection, "Enabled", 1) != 0;
    s.records.clear();
    const int count = ini_get_int(doc, kSection, "Count", 0);
    // Hotkey0 .. Hotkey<Count-1> in index order, found by walking the section once: a huge Count
    // in a damaged file costs nothing.
    std::map<int, std::string> entries;
    for (const auto& [key, value] : ini_get_section(doc, kSection)) {
        // Seven to sixteen characters means "hotkey" plus one to ten digits, so stoll below cannot
        // overflow.
        if (key.size() < 7 || key.size() > 16) continue;
        std::string lower = key;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.compare(0, 6, "hotkey") != 0) continue;
        const std::string digits = lower.substr(6);
        if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
        if (digits.size() > 1 && digits[0] == '0') continue;   // "Hotkey01" is not Hotkey1
        const long long index = std::stoll(digits);
        // Indices at or above Count are ignored, so entries left over from a longer earlier list
        // do not come back.
        if (index >= count) continue;
        // Truncated before parsing. The map orders by index, so "hotkey1" followed by "HOTKEY0"
        // still loads index 0 first.
        entries.emplace(static_cast<int>(index), value.substr(0, kHotkeyEntryMaxChars));   // first one wins
    }
    for (const auto& [index, value] : entries) {
        HotkeyRecord r;
        // A bad entry is skipped without leaving a gap in the ids. Ids continue from next_id and
        // are not restarted by a reload.
        if (!parse_hotkey_entry(value, r)) continue;
        r.id = s.next_id++;
        s.records.push_back(r);
    }
}

void load_hotkeys() {
    IniDocument doc;
    ini_load(settings_path(), doc);
    load_hotkeys(doc);
}

void store_hotkeys(IniDocument& doc) {
    const HotkeyState& s = hotkeys();
    ini_set_string(doc, kSection, "Enabled", s.enabled ? "1" : "0");
    // Records are renumbered from 0. Older HotkeyN entries at or above the new Count stay in the
    // file, and load_hotkeys() skips them.
    ini_set_string(doc, kSection, "Count", std::to_string(s.records.size()));
    for (size_t i = 0; i < s.records.size(); ++i)
        ini_set_string(doc, kSection, "Hotkey" + std::to_string(i), format_hotkey_entry(s.records[i]));
}

void save_hotkeys() {
    const std::string path = settings_path();
    IniDocument doc;
    // Loading the whole file first keeps every other section when it is saved.
    ini_load(path, doc);
    store_hotkeys(doc);
    ini_save(path, doc);
}

std::string hotkey_line(const HotkeyRecord& r) {
    // An action outside the table leaves the name empty instead of indexing past the table.
    const char* action = r.action >= 0 && r.action < kHotkeyActionCount ? hotkey_actions()[r.action].name : "";
    return hotkey_text(r.modifiers, r.key) + " - " + action;
}

std::vector<HotkeyRecord> register_hotkeys() {
    HotkeyState& s = hotkeys();
    for (const MediaKey& m : media_keys()) {
        // The media keys are grabbed even when hotkeys are off, and a media key that fails is not
        // reported.
        if (!is_grabbed(m.id) && s.grab && s.grab(m.id, 0, m.key)) s.grabbed.push_back(m.id);
    }
    std::vector<HotkeyRecord> failed;
    if (!s.enabled) return failed;
    for (const HotkeyRecord& r : s.records)
        if (!grab_record(r)) failed.push_back(r);
    return failed;
}

void unregister_hotkeys() {
    HotkeyState& s = hotkeys();
    for (const MediaKey& m : media_keys()) ungrab_id(m.id);
    for (const HotkeyRecord& r : s.records) ungrab_id(r.id);
    // Whatever else is still held (a record removed since) goes too.
    const std::vector<int> rest = s.grabbed;
    for (int id : rest) ungrab_id(id);
}

// "Ctrl+Shift+P, Alt+F5": each failed combination once, in list order.
static std::string combination_list(const std::vector<HotkeyRecord>& records) {
    // Duplicates are found by their text, so two records with the same combination appear once.
    std::vector<std::string> seen;
    std::string combos;
    for (const HotkeyRecord& r : records) {
        const std::string text = hotkey_text(r.modifiers, r.key);
        if (std::find(seen.begin(), seen.end(), text) != seen.end()) continue;
        seen.push_back(text);
        if (!combos.empty()) combos += ", ";
        combos += text;
    }
    return combos;
}

bool hotkey_may_be_global(unsigned modifiers, unsigned key) {
    // Shift alone does not count here.
    if (modifiers & (kHotkeyCtrl | kHotkeyAlt | kHotkeyWin)) return true;
    const bool function_key = key >= kVkF1 && key <= kVkF24;
    const bool media_key = key >= kVkVolumeMute && key <= kVkMediaPlayPause;
    return function_key || media_key || key == kVkPause;
}

// "Hotkeys need Ctrl, Alt or Win: P, Shift+5 not registered": the records kept but not grabbed.
static void tell_plain_keys(const std::vector<HotkeyRecord>& records) {
    std::vector<HotkeyRecord> plain;
    for (const HotkeyRecord& r : records)
        if (!hotkey_may_be_global(r.modifiers, r.key)) plain.push_back(r);
    if (plain.empty()) return;
    speak(format(tr("Hotkeys need Ctrl, Alt or Win: %s not registered").c_str(), combination_list(plain).c_str()));
}

void register_hotkeys_at_startup() {
    std::vector<HotkeyRecord> failed = register_hotkeys();
    // Plain keys are mentioned only when hotkeys are on, since only then would they have been
    // grabbed.
    if (hotkeys().enabled) tell_plain_keys(hotkeys().records);
    if (failed.empty()) return;
    // Spoken only, with no message box, unlike tell_taken().
    speak(format(tr("%s is in use by another program").c_str(), combination_list(failed).c_str()));
}

void hotkey_add(unsigned modifiers, unsigned key, int action) {
    HotkeyState& s = hotkeys();
    HotkeyRecord r{s.next_id++, modifiers, key, action};
    s.records.push_back(r);
    // Everything is ungrabbed and grabbed again, media keys included; when hotkeys are off, only
    // the media keys come back.
    unregister_hotkeys();
    std::vector<HotkeyRecord> failed = register_hotkeys();
    save_hotkeys();
    // Only the new record's failure is reported; older records that still fail stay silent.
    for (const HotkeyRecord& f : failed)
        if (f.id == r.id) tell_taken(hotkey_text(modifiers, key));
    if (s.enabled) tell_plain_keys({r});
}

void hotkey_edit(size_t index, unsigned modifiers, unsigned key, int action) {
    HotkeyState& s = hotkeys();
    if (index >= s.records.size()) return;
    HotkeyRecord& r = s.records[index];
    // Only this record is grabbed again. When hotkeys are off it is saved but not grabbed, and
    // taken stays false.
    ungrab_id(r.id);
    r.modifiers = modifiers;
    r.key = key;
    r.action = action;
    const HotkeyRecord copy = r;
    bool taken = s.enabled && !grab_record(copy);
    save_hotkeys();
    if (taken) tell_taken(hotkey_text(modifiers, key));
    if (s.enabled) tell_plain_keys({copy});
}

int hotkey_remove(size_t index) {
    HotkeyState& s = hotkeys();
    // Returns the index to select next: an index out of range gives the last index, or -1 when the
    // list is empty.
    if (index >= s.records.size()) return s.records.empty() ? -1 : static_cast<int>(s.records.size()) - 1;
    ungrab_id(s.records[index].id);
    s.records.erase(s.records.begin() + static_cast<std::ptrdiff_t>(index));
    save_hotkeys();
    if (s.records.empty()) return -1;
    // Example: with three records, removing index 2 returns 1 and removing index 0 returns 0;
    // removing the only record returns -1.
    return static_cast<int>(std::min(index, s.records.size() - 1));
}

void hotkeys_set_enabled(bool on) {
    HotkeyState& s = hotkeys();
    // No change: nothing is grabbed, ungrabbed or saved.
    if (s.enabled == on) return;
    s.enabled = on;
    std::vector<HotkeyRecord> failed;
    // Turning on reports taken combinations by speech and a message box; plain keys are not
    // mentioned here.
    if (on) failed = register_hotkeys();
    else unregister_hotkeys();   // the media keys too, until the next registration
    save_hotkeys();
    if (!failed.empty()) tell_taken(combination_list(failed));
}

int hotkey_command(int id) {
    // Media keys are checked before the records, and an id found in neither gives 0.
    for (const MediaKey& m : media_keys())
        if (m.id == id) return m.command;
    for (const HotkeyRecord& r : hotkeys().records)
        if (r.id == id) return hotkey_actions()[static_cast<size_t>(r.action)].command;
    return 0;
}

}  // namespace tl
