#include "app/ui/main_frame.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/statusbr.h>
#include <wx/timer.h>

#include <map>
#include <memory>

#include "app/main_window.h"
#include "app/message_queue.h"
#include "app/startup.h"
#include "app/ui_services.h"
#include "i18n/strings.h"
#include "platform/ui/accessibility.h"

namespace tl {
namespace {

constexpr int kWidth = 500;
constexpr int kHeight = 150;

struct FrameState {
    wxFrame* frame = nullptr;
    wxPanel* video_host = nullptr;
    std::map<int, std::unique_ptr<wxTimer>> timers;
    bool closing = false;
};

FrameState& state() {
    static FrameState s;
    return s;
}

wxString wx_text(const std::string& utf8) { return wxString::FromUTF8(utf8.c_str()); }

wxWindow* owner_window() {
    wxWindow* active = wxGetActiveWindow();
    return active ? active : state().frame;
}

long icon_style(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Information: return wxICON_INFORMATION;
        case MessageIcon::Warning: return wxICON_WARNING;
        case MessageIcon::Error: return wxICON_ERROR;
        case MessageIcon::Question: return wxICON_QUESTION;
    }
    return wxICON_INFORMATION;
}

wxMenuBar* build_menu_bar() {
    auto* bar = new wxMenuBar;
    auto* file = new wxMenu;
    file->Append(kCmdExit, wx_text(tr("E&xit\tAlt+F4")));
    auto* help = new wxMenu;
    help->Append(kCmdLoadedPlugins, wx_text(tr("&Loaded Plugins...")));
    bar->Append(file, wx_text(tr("&File")));
    bar->Append(help, wx_text(tr("&Help")));
    return bar;
}

void start_timer(int id, int period_ms) {
    FrameState& s = state();
    if (!s.frame || s.closing) return;
    std::unique_ptr<wxTimer>& timer = s.timers[id];
    if (!timer) timer = std::make_unique<wxTimer>(s.frame, id);
    // wx timers need a positive period; 1 ms stands for "as soon as the loop is idle".
    timer->Start(period_ms > 0 ? period_ms : 1);
}

void kill_timer(int id) {
    FrameState& s = state();
    auto it = s.timers.find(id);
    if (it != s.timers.end() && it->second) it->second->Stop();
}

void stop_all_timers() {
    for (auto& [id, timer] : state().timers)
        if (timer) timer->Stop();
    state().timers.clear();
}

void bring_to_front() {
    wxFrame* frame = state().frame;
    if (!frame) return;
    if (!frame->IsShown()) frame->Show();
    if (frame->IsIconized()) frame->Iconize(false);
    frame->Raise();
}

void on_close(wxCloseEvent&) {
    FrameState& s = state();
    if (s.closing) return;
    s.closing = true;
    run_shutdown();
    stop_all_timers();
    wxFrame* frame = s.frame;
    s.frame = nullptr;
    s.video_host = nullptr;
    // Messages posted from now on have no window to go to.
    reset_ui();
    frame->Destroy();
}

UiServices frame_services() {
    UiServices u;
    u.message_box = [](const std::string& text, const std::string& title, MessageIcon icon) {
        wxMessageBox(wx_text(text), wx_text(title), wxOK | icon_style(icon), owner_window());
    };
    u.ask_yes_no = [](const std::string& text, const std::string& title) {
        return wxMessageBox(wx_text(text), wx_text(title), wxYES_NO | wxICON_QUESTION, owner_window()) == wxYES;
    };
    u.set_window_title = [](const std::string& title) {
        if (wxFrame* f = state().frame) {
            wxString t = wx_text(title);
            if (f->GetTitle() != t) f->SetTitle(t);
        }
    };
    u.set_status_text = [](int part, const std::string& text) {
        wxFrame* f = state().frame;
        wxStatusBar* bar = f ? f->GetStatusBar() : nullptr;
        if (!bar || part < 0 || part >= bar->GetFieldsCount()) return;
        wxString t = wx_text(text);
        if (bar->GetStatusText(part) != t) bar->SetStatusText(t, part);
    };
    u.start_timer = start_timer;
    u.kill_timer = kill_timer;
    u.wake = [] {
        // Any thread: queue a call that drains the message queue on the GUI thread.
        if (wxTheApp) wxTheApp->CallAfter([] { drain_messages(on_message); });
    };
    u.reset_window_size = [] {
        if (wxFrame* f = state().frame) f->SetSize(kWidth, kHeight);
    };
    u.bring_to_front = bring_to_front;
    u.close_main_window = [] {
        if (wxFrame* f = state().frame) f->Close(true);
    };
    return u;
}

}  // namespace

wxFrame* create_main_frame() {
    FrameState& s = state();
    s.closing = false;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Tunelark", wxDefaultPosition, wxSize(kWidth, kHeight),
                              wxDEFAULT_FRAME_STYLE, "TunelarkWindow");
    s.frame = frame;
    frame->SetMenuBar(build_menu_bar());

    wxStatusBar* bar = frame->CreateStatusBar(3);
    // Parts end at 200, 300 and the window's right edge.
    const int widths[3] = {200, 100, -1};
    bar->SetStatusWidths(3, widths);
    set_accessible_name(bar, tr("Status bar"));

    s.video_host = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), wxSize(100, 100));
    s.video_host->SetBackgroundColour(*wxBLACK);
    s.video_host->Hide();

    frame->Bind(wxEVT_MENU, [](wxCommandEvent& e) { on_command(e.GetId(), 0); });
    frame->Bind(wxEVT_TIMER, [](wxTimerEvent& e) { on_timer(e.GetId()); });
    frame->Bind(wxEVT_CLOSE_WINDOW, on_close);

    install_ui(frame_services());
    // Anything posted before the services were in place is handled once the loop runs.
    wxTheApp->CallAfter([] { drain_messages(on_message); });
    return frame;
}

wxFrame* main_frame() { return state().frame; }
wxWindow* video_host() { return state().video_host; }

}  // namespace tl
