// The main window's command ids. They are fixed numbers: menus, keys, global hotkeys and the
// modules' command runners all speak of commands by these ids.
#pragma once

namespace tl {

// Ids are grouped by hundreds: file and dialog commands from 101, playback and effect commands
// from 201, tray commands from 700, bookmark, recording, podcast and history commands in the 800s
// and 900s, video commands from 1200, and numbered ranges from 5000.
enum Command : int {
    kCmdOpen = 101, kCmdExit = 102, kCmdOptions = 103, kCmdOpenUrl = 104, kCmdYoutube = 105,
    kCmdHideToTray = 106, kCmdRadio = 107, kCmdSchedule = 108, kCmdLoadedPlugins = 109,
    kCmdAddFolder = 110, kCmdPlaylistDialog = 111, kCmdCheckUpdates = 112, kCmdAddFavorite = 113,
    kCmdReadme = 114, kCmdKeyboardHelp = 115, kCmdTestYoutube = 118, kCmdClearYoutubeCache = 119,
    kCmdPlayPause = 201, kCmdStop = 202, kCmdPrevious = 203, kCmdNext = 204,
    kCmdSeekBack = 205, kCmdSeekForward = 206, kCmdVolumeUp = 207, kCmdVolumeDown = 208,
    kCmdSpeakElapsed = 209, kCmdSpeakRemaining = 210, kCmdSpeakTotal = 211, kCmdPlay = 212,
    kCmdPause = 213, kCmdNowPlaying = 214, kCmdShuffle = 215, kCmdBeginning = 216, kCmdJumpToTime = 217,
    kCmdMute = 218, kCmdRepeat = 219, kCmdPrevSeekUnit = 220, kCmdNextSeekUnit = 221,
    kCmdSleepTimer = 222,
    kCmdEffectPrev = 230, kCmdEffectNext = 231, kCmdEffectUp = 232, kCmdEffectDown = 233,
    kCmdEffectReset = 234, kCmdEffectMin = 235, kCmdEffectMax = 236, kCmdDeviceMenu = 237,
    kCmdPresetsMenu = 238, kCmdToggleVolume = 240, kCmdToggleRate = 243, kCmdToggleReverb = 244,
    kCmdToggleCenterCancel = 249, kCmdSpeakSeekUnit = 250, kCmdToggle3d = 251, kCmdToggleConvolution = 252,
    kCmdToggleSkipSilence = 253, kCmdSpeakSilenceSkipped = 254,
    // Only the two ends of each field range are named: speak ids run 260 through 269 and show ids
    // 270 through 279, with kCmdShowField1 at the low end and kCmdShowField0 at the high end.
    kCmdSpeakField0 = 260, kCmdSpeakField1 = 261, kCmdSpeakField9 = 269, kCmdShowField1 = 270, kCmdShowField0 = 279,
    kCmdTrayRestore = 700, kCmdTrayExit = 701, kCmdToggleWindow = 702,
    kCmdAddBookmark = 800, kCmdBookmarks = 801, kCmdRecord = 820, kCmdSongHistory = 990, kCmdPodcasts = 940,
    kCmdFullscreen = 1200, kCmdCycleSubtitles = 1201, kCmdLoadSubtitles = 1202, kCmdSubtitlesOff = 1203,
    kCmdCycleAudioTrack = 1240, kCmdCycleAspect = 1270, kCmdScreenshot = 1280,
    // Each First/Last pair bounds a block of ids: 5000 through 5099 is 100 ids, and 6000 through
    // 6009 is 10.
    kCmdDeviceFirst = 5000, kCmdDeviceLast = 5099, kCmdRecentFirst = 6000, kCmdRecentLast = 6009,
    // The preset load and delete blocks each start 100 below the next, so each can hold up to 100
    // ids below 7100 and 7200.
    kCmdPresetLoadFirst = 7000, kCmdPresetDeleteFirst = 7100, kCmdPresetSave = 7200,
};

}  // namespace tl
