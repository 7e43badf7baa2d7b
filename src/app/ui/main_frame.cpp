#include "app/ui/main_frame.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/icon.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/statusbr.h>
#include <wx/timer.h>
#include <wx/filefn.h>
#include <wx/utils.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>

#include <map>
#include <memory>

#include "announce/ui/tag_dialog.h"
#include "app/commands.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "app/ui/close_request.h"
#include "app/ui/keyboard_help_dialog.h"
#include "app/ui/tray.h"
#include "base/settings.h"
#include "base/message_queue.h"
#include "base/ui/windows.h"
#include "base/ui_services.h"
#include "effects/ui/preset_dialog.h"
#include "i18n/strings.h"
#include "app/ui/options_dialog.h"
#include "library/ui/library_dialogs.h"
#include "platform/ui/accessibility.h"
#include "platform/ui/native_widgets.h"
#include "playback/ui/playlist_dialogs.h"
#include "podcasts/ui/podcasts_dialogs.h"
#include "scheduler/ui/scheduler_ui.h"
#include "update/ui/update_dialog.h"
#include "radio/ui/radio_dialogs.h"
#include "youtube/ui/youtube_dialog.h"
#include "video/ui/video_window.h"
#include "video/video_player.h"

namespace tl {
namespace {

constexpr int kWidth = 500;
constexpr int kHeight = 150;

struct FrameState {
    wxFrame* frame = nullptr;
    wxWindow* video_host = nullptr;
    wxPanel* keys = nullptr;   // fills the client area and holds the keyboard focus
    wxMenu* recent_menu = nullptr;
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

// The key of a key press in the command table's terms, or 0.
int table_key(const wxKeyEvent& e) {
    int code = e.GetKeyCode();
    switch (code) {
        case WXK_SPACE: return kKeySpace;
        case WXK_LEFT: case WXK_NUMPAD_LEFT: return kKeyLeft;
        case WXK_RIGHT: case WXK_NUMPAD_RIGHT: return kKeyRight;
        case WXK_UP: case WXK_NUMPAD_UP: return kKeyUp;
        case WXK_DOWN: case WXK_NUMPAD_DOWN: return kKeyDown;
        case WXK_HOME: case WXK_NUMPAD_HOME: return kKeyHome;
        case WXK_END: case WXK_NUMPAD_END: return kKeyEnd;
        case WXK_BACK: return kKeyBack;
        case WXK_F11: return kKeyF11;
        case WXK_F1: return kKeyF1;
        default: break;
    }
    if (code >= 'a' && code <= 'z') return code - 'a' + 'A';
    if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) return code;
    // Shifted digits arrive as their symbol on some layouts.
    static const char shifted[] = ")!@#$%^&*(";
    for (int d = 0; d < 10; ++d)
        if (code == shifted[d]) return '0' + d;
    switch (code) {
        case ',': case '.': case '[': case ']': case '-': case '=': return code;
        case WXK_NUMPAD_SUBTRACT: case WXK_SUBTRACT: return '-';
        case WXK_NUMPAD_ADD: case WXK_ADD: return '=';
        default: return 0;
    }
}

// A text field keeps every key it can type or edit with; only Ctrl and Alt combinations go on
// to the command table.
bool text_field_has_focus() {
    wxWindow* focus = wxWindow::FindFocus();
    return focus && (wxDynamicCast(focus, wxTextCtrl) || wxDynamicCast(focus, wxComboBox));
}

void on_char_hook(wxKeyEvent& e) {
    // Escape leaves fullscreen video.
    if (e.GetKeyCode() == WXK_ESCAPE && e.GetModifiers() == wxMOD_NONE && video_fullscreen()) {
        on_key_command(kCmdFullscreen);
        return;
    }
    int mods = (e.ControlDown() ? kModCtrl : 0) | (e.ShiftDown() ? kModShift : 0) | (e.AltDown() ? kModAlt : 0);
    int key = table_key(e);
    if (key == 0 || (text_field_has_focus() && (mods & (kModCtrl | kModAlt)) == 0)) {
        e.Skip();
        return;
    }
    int command = find_accelerator(mods, key);
    if (command == 0) {
        e.Skip();
        return;
    }
    on_key_command(command);
}

// Menu texts show the key after a tab; the keys themselves are handled by on_char_hook, so the
// text after the tab is only shown, never registered as a toolkit accelerator.
wxString menu_label(const std::string& key) {
    return wx_text(menu_display_text(tr(key)));
}

void fill_recent_menu(wxMenu* menu) {
    while (menu->GetMenuItemCount() > 0) menu->Destroy(menu->FindItemByPosition(0));
    for (const MenuItemDef& item : recent_files_menu()) {
        wxMenuItem* mi = menu->Append(item.id == 0 ? wxID_ANY : item.id, wx_text(item.id == 0 ? tr(item.text) : item.text));
        if (item.id == 0) mi->Enable(false);
    }
}

// The toolkit's name of a key of the command table.
std::string toolkit_key_name(int key) {
    switch (key) {
        case kKeySpace: return "space";
        case kKeyLeft: return "Left";
        case kKeyRight: return "Right";
        case kKeyUp: return "Up";
        case kKeyDown: return "Down";
        case kKeyHome: return "Home";
        case kKeyEnd: return "End";
        case kKeyBack: return "BackSpace";
        case kKeyF11: return "F11";
        case kKeyF1: return "F1";
        case ',': return "comma";
        case '.': return "period";
        default: break;
    }
    if (key >= 'A' && key <= 'Z') return std::string(1, static_cast<char>(key - 'A' + 'a'));
    return std::string(1, static_cast<char>(key));
}

// Shows the first key of the command table that gives the command.
void show_command_key(wxMenuItem* mi, int command) {
    for (const Accelerator& a : accelerator_table()) {
        if (a.command != command) continue;
        show_menu_key(mi, toolkit_key_name(a.key), a.mods & kModCtrl, a.mods & kModShift, a.mods & kModAlt);
        return;
    }
}

wxMenuBar* build_menu_bar() {
    auto* bar = new wxMenuBar;
    for (const MenuDef& def : menu_bar_model()) {
        auto* menu = new wxMenu;
        for (const MenuItemDef& item : def.items) {
            switch (item.kind) {
                case MenuItemDef::Separator: menu->AppendSeparator(); break;
                case MenuItemDef::RecentFiles: {
                    auto* recent = new wxMenu;
                    fill_recent_menu(recent);
                    state().recent_menu = recent;
                    menu->AppendSubMenu(recent, menu_label(item.text));
                    break;
                }
                case MenuItemDef::Check:
                case MenuItemDef::Item: {
                    wxMenuItem* mi = new wxMenuItem(menu, item.id, menu_label(item.text), wxEmptyString,
                                                    item.kind == MenuItemDef::Check ? wxITEM_CHECK : wxITEM_NORMAL);
                    menu->Append(mi);
                    // Alt+F4 stays with the toolkit (or with the system, where it closes windows
                    // itself); every other key goes through the command table and is only shown
                    // beside the item.
                    if (item.id != kCmdExit) {
                        mi->SetAccel(nullptr);
                        show_command_key(mi, item.id);
                    } else if (system_closes_on_alt_f4()) {
                        mi->SetAccel(nullptr);
                        show_menu_key(mi, "F4", false, false, true);
                    }
                    mi->Enable(command_available(item.id));
                    break;
                }
            }
        }
        bar->Append(menu, menu_label(def.title));
    }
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
    // A window hidden while minimised keeps its minimised state, and would be shown minimised
    // again (where MinimizeToTray hides it once more): that state goes before it is shown.
    if (!frame->IsShown()) {
        forget_minimised(frame);
        frame->Show();
    }
    if (frame->IsIconized()) frame->Iconize(false);
    frame->Raise();
}

void on_close(wxCloseEvent&) {
    FrameState& s = state();
    if (s.closing) return;
    s.closing = true;
    run_shutdown();
    tray_remove();
    stop_all_timers();
    wxFrame* frame = s.frame;
    s.frame = nullptr;
    set_main_window(nullptr);
    s.video_host = nullptr;
    s.keys = nullptr;
    // Messages posted from now on have no window to go to.
    reset_ui();
    frame->Destroy();
}

// Builds a pop-up menu from the core's items: check items, plain items, separators, disabled
// items and submenus. Labels are shown as the menu bar shows its own ("…" for three dots).
void fill_popup(wxMenu& menu, const std::vector<PopupItem>& items) {
    for (const PopupItem& item : items) {
        if (item.separator) {
            menu.AppendSeparator();
        } else if (!item.submenu.empty()) {
            auto* sub = new wxMenu;
            name_menu(sub, item.text);
            fill_popup(*sub, item.submenu);
            menu.AppendSubMenu(sub, wx_text(menu_display_text(item.text)));
        } else if (item.plain) {
            wxMenuItem* mi = menu.Append(item.id ? item.id : wxID_ANY, wx_text(menu_display_text(item.text)));
            if (item.disabled) mi->Enable(false);
        } else {
            wxMenuItem* mi = menu.AppendCheckItem(item.id, wx_text(menu_display_text(item.text)));
            mi->Check(item.checked);
            if (item.disabled) mi->Enable(false);
        }
    }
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
        if (bar->GetStatusText(part) == t) return;
        bar->SetStatusText(t, part);
        // The toolkit does not expose the fields to screen readers: the bar's accessible name
        // carries them instead ("0:12 / 3:05, Vol: 80%, Playing | 128 kbps").
        std::string all;
        for (int i = 0; i < bar->GetFieldsCount(); ++i) {
            std::string field = bar->GetStatusText(i).ToStdString(wxConvUTF8);
            if (field.empty()) continue;
            if (!all.empty()) all += ", ";
            all += field;
        }
        set_accessible_name(bar, all.empty() ? tr("Status bar") : all);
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
    u.hide_to_tray = [] { return tray_hide_frame(state().frame); };
    u.main_window_shown = [] {
        wxFrame* f = state().frame;
        return f && f->IsShown() && !f->IsIconized();
    };
    u.set_menu_check = [](int id, bool checked) {
        wxFrame* f = state().frame;
        wxMenuBar* bar = f ? f->GetMenuBar() : nullptr;
        if (bar && bar->FindItem(id)) bar->Check(id, checked);
    };
    u.open_document = [](const std::string& path) {
        return wxFileExists(wx_text(path)) && wxLaunchDefaultApplication(wx_text(path));
    };
    u.popup_menu = [](const std::string& title, const std::vector<PopupItem>& items) {
        wxFrame* f = state().frame;
        if (!f || items.empty()) return 0;
        bool was_hidden = !f->IsShown();
        if (was_hidden) f->Show();
        f->Raise();
        wxMenu menu;
        name_menu(&menu, title);
        fill_popup(menu, items);
        // At the mouse when it is over the window, else near the window's top-left corner.
        wxPoint at = f->ScreenToClient(wxGetMousePosition());
        if (!wxRect(f->GetClientSize()).Contains(at)) at = wxPoint(20, 40);
        int chosen = f->GetPopupMenuSelectionFromUser(menu, at);
        if (was_hidden) f->Hide();
        return chosen == wxID_NONE ? 0 : chosen;
    };
    u.close_main_window = [] {
        if (wxFrame* f = state().frame) request_main_window_close(f);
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
    if (wxIcon icon = program_icon(); icon.IsOk()) frame->SetIcon(icon);
    set_main_window(frame);
    frame->SetMenuBar(build_menu_bar());

    wxStatusBar* bar = frame->CreateStatusBar(3);
    // Parts end at 200, 300 and the window's right edge.
    const int widths[3] = {200, 100, -1};
    bar->SetStatusWidths(3, widths);
    set_accessible_name(bar, tr("Status bar"));
    set_accessible_role(bar, AccessibleRole::status_bar);

    // The client area: a focusable panel, so that key presses reach the command table.
    s.keys = new wxPanel(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS | wxTAB_TRAVERSAL);
    set_accessible_name(s.keys, "Tunelark");
    frame->Bind(wxEVT_SIZE, [](wxSizeEvent& e) {
        FrameState& st = state();
        if (st.frame && st.keys) st.keys->SetSize(st.frame->GetClientSize());
        e.Skip();
    });
    frame->Bind(wxEVT_ACTIVATE, [](wxActivateEvent& e) {
        if (e.GetActive() && state().keys) set_accessible_name(state().keys, focus_name_text());
        if (e.GetActive() && state().keys) state().keys->SetFocus();
        e.Skip();
    });
    s.video_host = create_video_host(frame);

    frame->Bind(wxEVT_MENU, [](wxCommandEvent& e) { on_command(e.GetId(), 0); });
    frame->Bind(wxEVT_CHAR_HOOK, on_char_hook);
    frame->Bind(wxEVT_MENU_OPEN, [](wxMenuEvent& e) {
        if (state().recent_menu) fill_recent_menu(state().recent_menu);
        e.Skip();
    });
    // The focused widget's name is changed only while it does not have the focus, where a screen
    // reader would otherwise say the new name on every change of track or state: when the window
    // comes back to the front, and when a menu closes (the focus is on the menu then), so that
    // the focus coming back from a menu is named after what plays now.
    frame->Bind(wxEVT_MENU_CLOSE, [](wxMenuEvent& e) {
        if (state().keys) set_accessible_name(state().keys, focus_name_text());
        e.Skip();
    });
    // Minimising with MinimizeToTray on hides the window to the tray.
    frame->Bind(wxEVT_ICONIZE, [](wxIconizeEvent& e) {
        if (e.IsIconized() && settings().playback.minimize_to_tray)
            wxTheApp->CallAfter([] { post_command(kCmdHideToTray); });
        e.Skip();
    });
    frame->Bind(wxEVT_TIMER, [](wxTimerEvent& e) { on_timer(e.GetId()); });
    frame->Bind(wxEVT_CLOSE_WINDOW, on_close);

    install_ui(frame_services());
    install_playlist_dialogs();
    install_info_dialogs();
    install_library_dialogs();
    install_radio_dialogs();
    install_podcast_dialogs();
    scheduler::install_scheduler_dialogs();
    install_options_dialog();
    install_keyboard_help_dialog();
    install_update_dialog();
    install_youtube_dialog();
    install_preset_dialogs();
    // Anything posted before the services were in place is handled once the loop runs.
    wxTheApp->CallAfter([] { drain_messages(on_message); });
    return frame;
}

wxFrame* main_frame() { return state().frame; }

void rebuild_menu_bar() {
    wxFrame* frame = state().frame;
    if (!frame) return;
    state().recent_menu = nullptr;
    wxMenuBar* old = frame->GetMenuBar();
    frame->SetMenuBar(build_menu_bar());
    delete old;
}
wxWindow* video_host() { return state().video_host; }

}  // namespace tl
