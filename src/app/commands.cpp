/*
 * Holds the main window's command tables: the menu bar, the set of commands that work, the key
 * table and the recent-files submenu. The menu model and the key table are function-local statics
 * built on the first call and returned by reference, so all later calls share one copy.
 * find_accelerator() scans the key table in stored order, so where two rows could match, the
 * earlier one decides. recent_files_menu() is built afresh on each call from the current settings.
 */
#include "app/commands.h"

#include <algorithm>

#include "base/settings.h"
#include "base/text.h"

namespace tl {

const std::vector<MenuDef>& menu_bar_model() {
    using K = MenuItemDef;
    // Each menu is a title and its rows. A Separator row has id 0 and empty text, and the
    // RecentFiles row carries id 0 and only the submenu's title.
    static const std::vector<MenuDef> model = {
        {"&File",
         {{K::Item, kCmdOpen, "&Open...\tCtrl+O"},
          {K::Item, kCmdAddFolder, "Add &Folder...\tCtrl+Shift+O"},
          {K::Item, kCmdPlaylistDialog, "&Playlist...\tCtrl+P"},
          {K::Item, kCmdOpenUrl, "Open &URL...\tCtrl+U"},
          {K::Item, kCmdYoutube, "&YouTube...\tCtrl+Y"},
          {K::Item, kCmdRadio, "&Radio...\tCtrl+R"},
          {K::Item, kCmdAddFavorite, "&Add Stream to Favorites...\tCtrl+D"},
          {K::Item, kCmdPodcasts, "&Podcasts...\tCtrl+Shift+P"},
          {K::Item, kCmdSchedule, "&Schedule...\tCtrl+S"},
          {K::Item, kCmdSongHistory, "Song &History...\tCtrl+Shift+H"},
          {K::Separator, 0, ""},
          {K::RecentFiles, 0, "Recent &Files"},
          {K::Separator, 0, ""},
          {K::Item, kCmdHideToTray, "&Hide to Tray\tCtrl+H"},
          {K::Separator, 0, ""},
          {K::Item, kCmdOptions, "O&ptions...\tCtrl+,"},
          {K::Separator, 0, ""},
          {K::Item, kCmdExit, "E&xit\tAlt+F4"}}},
        {"&Playback",
         {{K::Item, kCmdPlay, "&Play\tX"},
          {K::Item, kCmdPause, "Pa&use\tC"},
          {K::Item, kCmdPlayPause, "Play/Pause\tSpace"},
          {K::Item, kCmdStop, "&Stop\tV"},
          {K::Separator, 0, ""},
          {K::Item, kCmdPrevious, "P&revious\tZ"},
          {K::Item, kCmdNext, "&Next\tB"},
          {K::Separator, 0, ""},
          {K::Check, kCmdShuffle, "S&huffle\tH"},
          {K::Item, kCmdRepeat, "R&epeat\tE"},
          {K::Separator, 0, ""},
          {K::Item, kCmdSeekBack, "Seek &Backward\tLeft"},
          {K::Item, kCmdSeekForward, "Seek &Forward\tRight"},
          {K::Item, kCmdBeginning, "&Beginning\tHome"},
          {K::Item, kCmdJumpToTime, "&Jump to Time...\tJ"},
          {K::Separator, 0, ""},
          {K::Item, kCmdVolumeUp, "Volume &Up\tUp"},
          {K::Item, kCmdVolumeDown, "Volume &Down\tDown"},
          {K::Separator, 0, ""},
          {K::Item, kCmdSpeakElapsed, "Speak &Elapsed\tCtrl+Shift+E"},
          {K::Item, kCmdSpeakRemaining, "Speak &Remaining\tCtrl+Shift+R"},
          {K::Item, kCmdSpeakTotal, "Speak &Total\tCtrl+Shift+T"}}},
        {"&Video",
         {{K::Item, kCmdFullscreen, "&Fullscreen\tF11"},
          {K::Separator, 0, ""},
          {K::Item, kCmdCycleSubtitles, "Cycle &Subtitles"},
          {K::Item, kCmdLoadSubtitles, "&Load Subtitle File..."},
          {K::Item, kCmdSubtitlesOff, "Subtitles &Off"},
          {K::Separator, 0, ""},
          {K::Item, kCmdCycleAudioTrack, "Cycle &Audio Track"},
          {K::Separator, 0, ""},
          {K::Item, kCmdCycleAspect, "Cycle Aspect &Ratio"},
          {K::Separator, 0, ""},
          {K::Item, kCmdScreenshot, "Take Scr&eenshot"}}},
        {"&Help",
         {{K::Item, kCmdReadme, "&Readme"},
          {K::Item, kCmdCheckUpdates, "Check for &Updates..."},
          {K::Separator, 0, ""},
          {K::Item, kCmdLoadedPlugins, "&Loaded Plugins..."},
          {K::Separator, 0, ""},
          {K::Item, kCmdTestYoutube, "&Test YouTube playback"},
          {K::Item, kCmdClearYoutubeCache, "C&lear YouTube cache..."}}},
    };
    return model;
}

// Covers menu commands and key-only commands alike; find_accelerator() returns ids without
// consulting this.
bool command_available(int id) {
    // Whole id ranges are checked before the switch, and both ends of each range are included.
    if (id >= kCmdDeviceFirst && id <= kCmdDeviceLast) return true;
    if (id >= kCmdRecentFirst && id <= kCmdRecentLast) return true;
    if (id >= kCmdSpeakField0 && id <= kCmdShowField0) return true;   // track information keys
    switch (id) {
        case kCmdExit: case kCmdLoadedPlugins: case kCmdReadme:
        case kCmdPlay: case kCmdPause: case kCmdPlayPause: case kCmdStop: case kCmdNext:
        case kCmdRepeat: case kCmdVolumeUp: case kCmdVolumeDown: case kCmdMute: case kCmdDeviceMenu:
        case kCmdEffectPrev: case kCmdEffectNext: case kCmdEffectUp: case kCmdEffectDown:
        case kCmdEffectReset: case kCmdEffectMin: case kCmdEffectMax:
        case 240: case 241: case 242: case 243:
        case kCmdToggleReverb: case 245: case 246: case 247: case 248: case kCmdToggleCenterCancel:
        case kCmdToggleConvolution: case kCmdToggle3d: case kCmdPresetsMenu:
        case kCmdToggleSkipSilence: case kCmdSpeakSilenceSkipped:
        case kCmdTrayExit: case kCmdHideToTray: case kCmdTrayRestore: case kCmdToggleWindow:
        case kCmdOpen: case kCmdAddFolder: case kCmdOpenUrl: case kCmdPrevious: case kCmdShuffle:
        case kCmdSeekBack: case kCmdSeekForward: case kCmdBeginning: case kCmdJumpToTime:
        case kCmdPrevSeekUnit: case kCmdNextSeekUnit: case kCmdSpeakSeekUnit:
        case kCmdSpeakElapsed: case kCmdSpeakRemaining: case kCmdSpeakTotal: case kCmdNowPlaying:
        case kCmdAddBookmark: case kCmdBookmarks: case kCmdSongHistory:
        case kCmdRadio: case kCmdAddFavorite: case kCmdPodcasts:
        case kCmdRecord: case kCmdSchedule:
        case kCmdPlaylistDialog: case kCmdOptions: case kCmdCheckUpdates:
        case kCmdYoutube: case kCmdTestYoutube: case kCmdClearYoutubeCache:
        case kCmdFullscreen: case kCmdCycleSubtitles: case kCmdLoadSubtitles: case kCmdSubtitlesOff:
        case kCmdCycleAudioTrack: case kCmdCycleAspect: case kCmdScreenshot:
        case kCmdSleepTimer: case kCmdKeyboardHelp:
            return true;
        // Any id not listed is reported unavailable. A new command needs a case here, or its menu
        // entry stays greyed and its key does nothing.
        default:
            return false;
    }
}

const std::vector<Accelerator>& accelerator_table() {
    // Built once by an immediately called lambda, so the loops below run only on the first call.
    static const std::vector<Accelerator> table = [] {
        // Short names for the modifier masks. Ctrl+Shift is one value, and a row matches only that
        // exact mask.
        const int C = kModCtrl, S = kModShift, CS = kModCtrl | kModShift, N = kModNone;
        std::vector<Accelerator> t = {
            {C, 'O', kCmdOpen}, {CS, 'O', kCmdAddFolder}, {C, 'P', kCmdPlaylistDialog}, {C, 'U', kCmdOpenUrl},
            {C, 'Y', kCmdYoutube}, {C, 'R', kCmdRadio}, {C, 'D', kCmdAddFavorite}, {CS, 'P', kCmdPodcasts},
            {C, 'S', kCmdSchedule}, {C, 'H', kCmdHideToTray}, {CS, 'H', kCmdSongHistory}, {C, ',', kCmdOptions},
            {N, kKeySpace, kCmdPlayPause}, {N, kKeyLeft, kCmdSeekBack}, {N, kKeyRight, kCmdSeekForward},
            {N, kKeyUp, kCmdEffectUp}, {N, kKeyDown, kCmdEffectDown}, {C, kKeyUp, kCmdVolumeUp},
            {C, kKeyDown, kCmdVolumeDown}, {N, ',', kCmdPrevSeekUnit}, {N, '.', kCmdNextSeekUnit},
            {CS, 'E', kCmdSpeakElapsed}, {CS, 'R', kCmdSpeakRemaining}, {CS, 'T', kCmdSpeakTotal},
            {N, 'Z', kCmdPrevious}, {N, 'X', kCmdPlay}, {N, 'C', kCmdPause}, {N, 'V', kCmdStop},
            {N, 'B', kCmdNext}, {N, 'H', kCmdShuffle}, {N, 'E', kCmdRepeat}, {N, 'P', kCmdPresetsMenu},
            {N, kKeyHome, kCmdBeginning}, {N, 'J', kCmdJumpToTime}, {N, 'M', kCmdAddBookmark},
            {C, 'M', kCmdBookmarks}, {N, 'R', kCmdRecord}, {N, 'U', kCmdMute}, {N, '[', kCmdEffectPrev},
            {N, ']', kCmdEffectNext}, {N, kKeyBack, kCmdEffectReset}, {C, kKeyHome, kCmdEffectMin},
            {C, kKeyEnd, kCmdEffectMax}, {N, 'A', kCmdDeviceMenu}, {N, kKeyF11, kCmdFullscreen},
            {CS, 'U', kCmdCycleSubtitles}, {CS, 'A', kCmdCycleAudioTrack}, {CS, 'S', kCmdScreenshot},
            {N, 'S', kCmdSleepTimer},
            {N, kKeyF1, kCmdKeyboardHelp},
        };
        // Ctrl+1 .. Ctrl+0: the stream-effect and DSP switches 240 .. 249.
        for (int i = 0; i < 10; ++i) t.push_back({C, '0' + (i + 1) % 10, 240 + i});
        // The loop above maps i = 0 to Ctrl+'1' and id 240, and maps i = 9 through (9 + 1) % 10 to
        // Ctrl+'0' and id 249. The remaining Ctrl rows follow after it.
        t.push_back({C, '-', kCmdToggleConvolution});
        t.push_back({C, '=', kCmdToggle3d});
        t.push_back({C, 'K', kCmdToggleSkipSilence});
        t.push_back({CS, 'K', kCmdSpeakSilenceSkipped});
        // Plain digits: '1' to '9' give 261 to 269, and '0' alone goes to kCmdSpeakField0.
        for (int i = 1; i <= 9; ++i) t.push_back({N, '0' + i, 260 + i});
        t.push_back({N, '0', kCmdSpeakField0});
        // Shift+digits: '1' to '9' give 270 to 278 (269 + i), and Shift+'0' goes to
        // kCmdShowField0.
        for (int i = 1; i <= 9; ++i) t.push_back({S, '0' + i, 269 + i});
        t.push_back({S, '0', kCmdShowField0});
        return t;
    }();
    return table;
}

int find_accelerator(int mods, int key) {
    // A linear scan over the whole table on every key press. mods must equal the row's mask
    // exactly, so Ctrl+Alt+O matches no row and gives 0.
    for (const Accelerator& a : accelerator_table())
        if (a.mods == mods && a.key == key) return a.command;
    return 0;
}

std::vector<MenuItemDef> recent_files_menu() {
    std::vector<MenuItemDef> items;
    // Read from the settings on each call, so the submenu follows the current list.
    const std::vector<std::string>& files = settings().recent_files;
    if (files.empty()) {
        // The only row when there are no recent files; its id 0 belongs to no command.
        items.push_back({MenuItemDef::Item, 0, "(Empty)"});
        return items;
    }
    // At most the first ten files are listed. The mnemonic is (i + 1) % 10, so the first row reads
    // "&1 name" and the tenth "&0 name". Ids run from kCmdRecentFirst upward in list order.
    for (size_t i = 0; i < files.size() && i < 10; ++i) {
        items.push_back({MenuItemDef::Item, kCmdRecentFirst + static_cast<int>(i),
                         format("&%d %s", static_cast<int>((i + 1) % 10), file_name_part(files[i]).c_str())});
    }
    return items;
}

}  // namespace tl
