/*
 * Creates the hidden black panel inside the main frame that libmpv draws into, and gives the
 * player hooks to show it, resize the frame, enter fullscreen, pick a subtitle file and hide the
 * pointer. Frame and panel live in one shared state that every hook reads. Mouse events on the
 * panel turn into posted commands or pointer-timer restarts, and frame resizes keep the panel
 * covering the client area. When the panel is destroyed, the state and the hooks are cleared
 * together.
 */
#include "video/ui/video_window.h"

#include <wx/cursor.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/statusbr.h>

#include <vector>

#include "base/command_ids.h"
#include "base/message_queue.h"
#include "base/ui/windows.h"
#include "base/ui_services.h"
#include "i18n/strings.h"
#include "platform/ui/accessibility.h"
#include "platform/ui/native_widgets.h"
#include "video/video_player.h"

namespace tl {
namespace {

// Frame sizes: without video, with video, and the smallest frame a video may keep before it is
// grown.
constexpr int kNormalWidth = 500, kNormalHeight = 150;
constexpr int kVideoWidth = 854, kVideoHeight = 530;
constexpr int kMinVideoWidth = 640, kMinVideoHeight = 400;

// Set by create_video_host and cleared when the host is destroyed; each hook returns early while
// it is empty.
struct HostState {
    wxFrame* frame = nullptr;   // GUI thread
    wxPanel* host = nullptr;
    // Empty until fullscreen is first entered; leaving fullscreen then keeps the current size.
    wxRect windowed;            // the main window's place before fullscreen
};

HostState& state() {
    static HostState s;
    return s;
}

wxString wx_text(const std::string& utf8) { return wxString::FromUTF8(utf8.data(), utf8.size()); }

// Runs on every frame resize and after each show or fullscreen change.
void fit_host() {
    HostState& s = state();
    if (s.frame && s.host) s.host->SetSize(s.frame->GetClientSize());
}

// The host's native window, where libmpv draws.
std::uint64_t host_surface() {
    HostState& s = state();
    // A 0 makes video_init leave the wid option unset.
    return s.host ? native_surface(s.host) : 0;
}

void show_host(bool shown) {
    HostState& s = state();
    if (!s.frame || !s.host) return;
    if (shown) {
        const wxSize size = s.frame->GetSize();
        // A frame of 500 x 150 is narrower than 640, so it becomes 854 x 530; a frame of 700 x 450
        // is kept.
        if (size.x < kMinVideoWidth || size.y < kMinVideoHeight) s.frame->SetSize(kVideoWidth, kVideoHeight);
        fit_host();
        s.host->Show();
        s.host->Raise();
    } else {
        s.host->Hide();
        // Undoes any blank cursor set by hide_pointer.
        s.host->SetCursor(wxNullCursor);
        s.frame->SetSize(kNormalWidth, kNormalHeight);
    }
}

void set_fullscreen(bool on) {
    HostState& s = state();
    if (!s.frame) return;
    if (on) {
        // Saved before ShowFullScreen changes the frame's rect.
        s.windowed = s.frame->GetRect();
        s.frame->ShowFullScreen(true, wxFULLSCREEN_ALL);
        // Without a window manager that honours the request the window covers its monitor itself.
        int index = wxDisplay::GetFromWindow(s.frame);
        // A frame on no known display falls back to display 0.
        wxDisplay display(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index));
        const wxRect monitor = display.GetGeometry();
        if (s.frame->GetRect() != monitor) s.frame->SetSize(monitor);
    } else {
        s.frame->ShowFullScreen(false);
        s.host->SetCursor(wxNullCursor);
        if (!s.windowed.IsEmpty()) s.frame->SetSize(s.windowed);
    }
    fit_host();
}

std::string choose_subtitle_file() {
    wxString wildcard = wx_text(tr("Subtitle Files")) + " (*.srt;*.ass;*.ssa;*.sub;*.vtt)|*.srt;*.ass;*.ssa;*.sub;*.vtt|" +
                        wx_text(tr("All Files (*.*)")) + "|*";
    wxFileDialog dialog(main_window(), wx_text(tr("&Load Subtitle File...")), wxEmptyString, wxEmptyString, wildcard,
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    // Cancelling yields an empty path, which the player treats as nothing to load.
    if (dialog.ShowModal() != wxID_OK) return {};
    return dialog.GetPath().ToStdString(wxConvUTF8);
}

void hide_pointer() {
    HostState& s = state();
    if (s.host) s.host->SetCursor(wxCursor(wxCURSOR_BLANK));
}

void on_motion(wxMouseEvent& e) {
    HostState& s = state();
    // Outside fullscreen the pointer is never hidden, so no timer is started.
    if (video_fullscreen() && s.host) {
        s.host->SetCursor(wxNullCursor);
        video_pointer_moved();
    }
    // Lets other motion handlers still run.
    e.Skip();
}

// The right-click menu: the Video menu's commands, which arrive as commands.
void on_right_up(wxMouseEvent&) {
    if (!video_shown()) return;
    auto item = [](int id, const char* key) {
        PopupItem p;
        p.id = id;
        p.text = menu_display_text(tr(key));
        p.plain = true;
        return p;
    };
    PopupItem separator;
    separator.separator = true;
    const std::vector<PopupItem> items = {
        item(kCmdFullscreen, "&Fullscreen\tF11"), separator, item(kCmdCycleSubtitles, "Cycle &Subtitles"),
        item(kCmdLoadSubtitles, "&Load Subtitle File..."), item(kCmdCycleAudioTrack, "Cycle &Audio Track"),
        item(kCmdCycleAspect, "Cycle Aspect &Ratio"), separator, item(kCmdScreenshot, "Take Scr&eenshot")};
    // Only a nonzero (chosen) id is posted; it arrives as a command for video_command.
    if (int chosen = ui().popup_menu(tr("&Video"), items)) post_command(chosen);
}

}  // namespace

wxWindow* create_video_host(wxFrame* frame) {
    HostState& s = state();
    s.frame = frame;
    s.host = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), wxSize(100, 100), wxCLIP_SIBLINGS);
    s.host->SetBackgroundColour(*wxBLACK);
    set_accessible_name(s.host, tr("Video"));
    s.host->Hide();
    s.host->Bind(wxEVT_LEFT_DCLICK, [](wxMouseEvent&) {
        if (video_shown()) post_command(kCmdFullscreen);
    });
    s.host->Bind(wxEVT_RIGHT_UP, on_right_up);
    s.host->Bind(wxEVT_MOTION, on_motion);
    // Bound on the frame as well, so motion outside the host also shows the pointer.
    frame->Bind(wxEVT_MOTION, on_motion);
    frame->Bind(wxEVT_SIZE, [](wxSizeEvent& e) {
        fit_host();
        e.Skip();
    });
    s.host->Bind(wxEVT_DESTROY, [](wxWindowDestroyEvent& e) {
        // Clears the state only for the host currently stored.
        if (e.GetEventObject() == state().host) {
            state().host = nullptr;
            state().frame = nullptr;
            // The player stops calling hooks that would reach the destroyed window.
            video_window_hooks() = VideoWindowHooks{};
        }
        e.Skip();
    });

    // Installed after the host exists, so the surface hook can return the host's window at once.
    VideoWindowHooks& h = video_window_hooks();
    h.surface = host_surface;
    h.show_host = show_host;
    h.set_fullscreen = set_fullscreen;
    h.choose_subtitle_file = choose_subtitle_file;
    h.hide_pointer = hide_pointer;
    return s.host;
}

}  // namespace tl
