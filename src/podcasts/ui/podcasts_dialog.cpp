// The Podcasts dialog (Ctrl+Shift+P): a Subscriptions tab (the subscriptions, the episodes of
// the one loaded, the focused episode's description, the download buttons and the progress of
// the running batch) and a Search tab (the iTunes search, its results, Subscribe, Import OPML,
// Add URL), and Close. The Add Podcast dialog and the report of a failed load. What each key and
// button does is in podcasts/podcasts.h; this file only shows it. GUI thread only.
#include "podcasts/ui/podcasts_dialogs.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/ui/dialogs.h"
#include "base/ui/windows.h"
#include "i18n/strings.h"
#include "platform/ui/accessibility.h"
#include "platform/ui/native_widgets.h"
#include "podcasts/downloads.h"
#include "podcasts/podcasts.h"

namespace tl {
namespace {

// The explicit length means the whole string is converted, not just up to a first zero byte.
wxString wx_text(const std::string& utf8) { return wxString::FromUTF8(utf8.data(), utf8.size()); }
std::string utf8_text(const wxString& text) {
    wxScopedCharBuffer buf = text.ToUTF8();
    // ToUTF8 can give a null buffer; that becomes an empty string instead of a string built from a
    // null pointer.
    return buf.data() ? std::string(buf.data(), buf.length()) : std::string();
}

// Control ids as the dialog's resource numbered them.
constexpr int kIdTabs = 951, kIdSubscriptions = 952, kIdEpisodes = 953, kIdDescription = 955, kIdRefresh = 956,
              kIdQuery = 960, kIdSearch = 961, kIdResults = 962, kIdSubscribe = 963, kIdAddUrl = 964,
              kIdDownload = 975, kIdImport = 976, kIdDownloadAll = 977, kIdExport = 978;
// How often the timer polls batch_progress() while the dialog is open.
constexpr int kProgressPeriodMs = 250;


// A caption whose accessible name is its own text, through name_control.
wxStaticText* label(wxWindow* parent, const std::string& text) {
    auto* l = new wxStaticText(parent, wxID_ANY, wx_text(text));
    name_control(l, text);
    return l;
}

wxButton* button(wxWindow* parent, int id, const std::string& text) {
    auto* b = new wxButton(parent, id, wx_text(text));
    name_control(b, text);
    return b;
}

// Reads the physical Enter key, so a list's activate handler can tell a key press from a mouse
// double-click.
bool enter_down() { return wxGetKeyState(WXK_RETURN) || wxGetKeyState(WXK_NUMPAD_ENTER); }

// Controls and state of one open Podcasts dialog; it lives on show_podcasts_dialog's stack and
// every handler captures it by reference, which is why fetched is cleared there before it returns.
struct PodcastsDialog {
    wxDialog* dialog = nullptr;
    wxNotebook* tabs = nullptr;
    wxPanel* subscriptions_page = nullptr;
    wxListBox* subscriptions = nullptr;
    wxListBox* episodes = nullptr;
    wxTextCtrl* description = nullptr;
    wxGauge* gauge = nullptr;
    wxStaticText* progress = nullptr;
    wxTextCtrl* query = nullptr;
    wxListBox* results = nullptr;
    wxTimer timer;
    int last_caret = -1;   // the episode list's caret row last seen
    // The process-wide view, so these lists and the podcasts.h functions read and write the same
    // vectors: row i here is element i there.
    PodcastsView& view = podcasts_view();

    // ---- subscriptions ----

    int subscription_row() const {
        // wxNOT_FOUND becomes -1, the no-row value the podcasts.h functions take.
        const int row = subscriptions->GetSelection();
        return row == wxNOT_FOUND ? -1 : row;
    }

    // Rebuilds the list from view.subscriptions and selects `select` clamped into range: -1
    // selects row 0, and 7 with three subscriptions selects row 2; an empty list selects nothing.
    void fill_subscriptions(int select) {
        subscriptions->Clear();
        for (const PodcastSubscription& s : view.subscriptions) subscriptions->Append(wx_text(s.name));
        const int count = static_cast<int>(view.subscriptions.size());
        if (count > 0) subscriptions->SetSelection(std::clamp(select, 0, count - 1));
        // Called after every refill with the list's caption and its empty-list text.
        describe_list(subscriptions, tr("&Subscriptions:"), tr("No subscriptions"));
    }

    // Rebuilds the episode list from view.episodes, selects row 0 and shows its description;
    // last_caret is set to match, so check_caret compares against the new list and not a row of
    // the old one.
    void fill_episodes() {
        episodes->Clear();
        description->Clear();
        for (const Episode& e : view.episodes) episodes->Append(wx_text(episode_row_text(e)));
        last_caret = -1;
        if (!view.episodes.empty()) {
            episodes->SetSelection(0);
            show_description(0);
            last_caret = 0;
        }
        describe_list(episodes, tr("&Episodes:"), tr("No episodes loaded"));
    }

    // Any row outside the list, -1 included, clears the box; otherwise the description is
    // converted from HTML, and the insertion point and scroll go back to the top so reading starts
    // at the beginning.
    void show_description(int row) {
        if (row >= 0 && row < static_cast<int>(view.episodes.size()))
            description->ChangeValue(wx_text(html_to_text(view.episodes[static_cast<size_t>(row)].description)));
        else
            description->Clear();
        description->SetInsertionPoint(0);
        description->ShowPosition(0);
    }

    // Enter and F5 start the fetch on a worker; fetched() shows its result.
    void open_selected() {
        const int row = subscription_row();
        // Without a selection nothing starts; the result comes back later through fetched().
        if (row >= 0) start_open_subscription(view, row);
    }

    void refresh_selected() {
        const int row = subscription_row();
        if (row >= 0) start_refresh_subscription(view, row);
    }

    // A fetch started here ended; what it says was said and its result is in the view.
    void fetched(FeedTaskKind kind, bool ok) {
        // An Add touches only the subscription list: on success the new subscription is the last
        // element, so its row is selected; a failed Add changes nothing here.
        if (kind == FeedTaskKind::Add) {
            if (ok) fill_subscriptions(static_cast<int>(view.subscriptions.size()) - 1);
            return;
        }
        // A feed that moved for good changed its subscription: the list as it is now.
        if (static_cast<int>(subscriptions->GetCount()) != static_cast<int>(view.subscriptions.size()))
            fill_subscriptions(subscription_row());
        // Open, Refresh and Load all redraw the episode list from the view, whether the fetch
        // succeeded or not.
        fill_episodes();
        // Opened from the subscription list: on to its episodes, unless the user went elsewhere
        // while it loaded.
        if (kind == FeedTaskKind::Open && wxWindow::FindFocus() == subscriptions) episodes->SetFocus();
    }

    void remove_selected() {
        // unsubscribe gives the row to select or -1; the list is rebuilt only when the count
        // changed, so answering No keeps the current selection.
        const int select = unsubscribe(view, subscription_row());
        if (static_cast<int>(subscriptions->GetCount()) != static_cast<int>(view.subscriptions.size()))
            fill_subscriptions(select);
    }

    void move_selected(int direction) {
        // move_subscription gives -1 at either end or without a selection, and then nothing is
        // redrawn; otherwise the moved row stays selected, e.g. row 2 with +1 is reselected as row
        // 3.
        const int now = move_subscription(view, subscription_row(), direction);
        if (now >= 0) fill_subscriptions(now);
    }

    // The toolkit's selection order is not relied on: sorting gives the rows in list order, as
    // play_episodes and the download functions take them.
    std::vector<int> selected_episodes() const {
        wxArrayInt rows;
        episodes->GetSelections(rows);
        std::vector<int> out(rows.begin(), rows.end());
        std::sort(out.begin(), out.end());
        return out;
    }

    void play_selected() {
        // Busy cursor while play_episodes builds the playlist and reads the first episode's
        // chapter file.
        wxBusyCursor wait;
        play_episodes(view, selected_episodes());
    }

    void download(bool all) {
        download_episodes(view, selected_episodes(), all);
        // The progress row is updated at once instead of at the next timer tick.
        update_progress();
    }

    void cancel_download_of_selected() {
        cancel_episode_download(view, selected_episodes());
        update_progress();
    }

    void export_list() {
        // With no subscriptions the file chooser is skipped; export_opml is called with an empty
        // path only to say there is nothing to export.
        if (list_podcast_subscriptions().empty()) {
            export_opml(std::string());   // says there is nothing to export
            return;
        }
        const wxString wildcard = wx_text(tr("OPML Files (*.opml)") + "|*.opml|" + tr("All Files (*.*)") + "|*.*");
        wxFileDialog chooser(dialog, wx_text(tr("Export OPML")), wxEmptyString, "podcasts.opml", wildcard,
                             wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        if (chooser.ShowModal() != wxID_OK) return;
        std::string path = utf8_text(chooser.GetPath());
        // Under the OPML filter a name without extension gets ".opml", so "shows" becomes
        // "shows.opml"; under All Files the name is kept as typed.
        if (chooser.GetFilterIndex() == 0 && extension_lower(path).empty()) path += ".opml";
        export_opml(path);
    }

    // The episode list's caret moved (by a key or the mouse): its description.
    void check_caret() {
        // Runs after key-ups, clicks and selection events; the early return keeps the description,
        // and its scroll position, untouched until the caret row really changes.
        const int row = list_caret(episodes);
        if (row == last_caret) return;
        last_caret = row;
        show_description(row);
    }

    // Ctrl+Up and Ctrl+Down: the caret moves, the selection stays.
    void move_caret(int direction) {
        // The target is clamped to the list, so Ctrl+Up on row 0 or Ctrl+Down on the last row does
        // nothing; check_caret is then called directly to show the new row's description.
        const int count = static_cast<int>(episodes->GetCount());
        if (count == 0) return;
        const int from = list_caret(episodes);
        const int to = std::clamp(from + direction, 0, count - 1);
        if (to == from) return;
        move_list_caret_keeping_selection(episodes, to);
        check_caret();
    }

    // Ctrl+Space: the caret row's selection toggles.
    void toggle_caret_row() {
        // No caret row (-1) does nothing; SetSelection with true adds the row to the extended
        // selection instead of replacing it.
        const int row = list_caret(episodes);
        if (row < 0) return;
        if (episodes->IsSelected(row)) episodes->Deselect(row);
        else episodes->SetSelection(row, true);
    }

    // ---- search ----

    int result_row() const {
        const int row = results->GetSelection();
        return row == wxNOT_FOUND ? -1 : row;
    }

    void search() {
        bool found = false;
        {
            // The busy cursor covers only the blocking search, and is gone before the list is
            // redrawn.
            wxBusyCursor wait;
            const std::string q = utf8_text(query->GetValue());
            // An empty query returns before anything is cleared, so the previous results stay
            // listed.
            if (q.empty()) return;
            results->Clear();
            found = run_podcast_search(view, q);
        }
        // Rebuilt from view.results whether or not anything was found, so a failed search leaves
        // an empty list; focus moves to the results only when there is a first row to select.
        results->Clear();
        for (const PodcastResult& r : view.results) results->Append(wx_text(podcast_result_row(r)));
        describe_list(results, tr("Search"), tr("No results"));
        if (found && !view.results.empty()) {
            results->SetSelection(0);
            results->SetFocus();
        }
    }

    void preview() {
        wxBusyCursor wait;
        // result_row may be -1 here; preview_result receives it as is.
        preview_result(view, result_row());
    }

    void subscribe() {
        // Redrawn only when subscribe_result stored a subscription, keeping the subscription
        // list's current selection.
        if (subscribe_result(view, result_row())) fill_subscriptions(subscription_row());
    }

    // Shows the Add Podcast dialog and starts the fetch; the new row appears later through fetched
    // with FeedTaskKind::Add.
    void add_url() { start_add_podcast_command(view); }

    void import_list() {
        const wxString wildcard =
            wx_text(tr("OPML Files (*.opml;*.xml)") + "|*.opml;*.xml|" + tr("All Files (*.*)") + "|*.*");
        wxFileDialog chooser(dialog, wx_text(tr("Import OPML")), wxEmptyString, wxEmptyString, wildcard,
                             wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        if (chooser.ShowModal() != wxID_OK) return;
        {
            wxBusyCursor wait;
            // The import blocks under the busy cursor; afterwards the list is refilled whatever
            // the count, keeping the selected row.
            import_opml(view, utf8_text(chooser.GetPath()));
        }
        fill_subscriptions(subscription_row());
    }

    // ---- progress ----

    void update_progress() {
        // Polled by the timer and after each download action; gauge and text change only while a
        // batch runs, the label only when its text differs, and the page is laid out again only
        // when they switch between shown and hidden.
        const BatchProgress p = batch_progress();
        const bool shown = gauge->IsShown();
        if (p.running) {
            gauge->SetValue(std::clamp(p.percent, 0, 100));
            const wxString text = wx_text(batch_progress_text());
            if (progress->GetLabel() != text) progress->SetLabel(text);
        }
        if (shown != p.running) {
            gauge->Show(p.running);
            progress->Show(p.running);
            subscriptions_page->Layout();
        }
    }

    // ---- keys ----

    void switch_tab(bool forward) {
        // AdvanceSelection wraps between the two pages; focus goes to the page now shown, page 0
        // being Subscriptions with its list, page 1 Search with its query box.
        tabs->AdvanceSelection(forward);
        if (tabs->GetSelection() == 0) subscriptions->SetFocus();
        else query->SetFocus();
    }

    // Installed as the dialog's char hook, so it sees keys before the focused control; unhandled
    // keys go on through e.Skip(). ctrl and plain demand exactly those modifiers, so Ctrl+Shift+Up
    // moves nothing.
    void on_key(wxKeyEvent& e) {
        const int code = e.GetKeyCode();
        const int mods = e.GetModifiers();
        wxWindow* focus = wxWindow::FindFocus();
        const bool ctrl = mods == wxMOD_CONTROL;
        const bool plain = mods == wxMOD_NONE;
        const bool enter = (code == WXK_RETURN || code == WXK_NUMPAD_ENTER) && plain;
        const bool up = code == WXK_UP || code == WXK_NUMPAD_UP;
        const bool down = code == WXK_DOWN || code == WXK_NUMPAD_DOWN;
        // Escape is taken in every control and on both tabs.
        if (code == WXK_ESCAPE) {
            // A feed still loading is stopped first; the next Escape closes.
            if (!cancel_feed_fetch()) dialog->EndModal(wxID_CANCEL);
            return;
        }
        // Ctrl+Tab and Ctrl+PageDown go forward, Ctrl+Shift+Tab and Ctrl+PageUp back; here any
        // modifiers that include Ctrl count.
        if ((mods & wxMOD_CONTROL) && (code == WXK_TAB || code == WXK_PAGEDOWN || code == WXK_PAGEUP)) {
            switch_tab(code == WXK_PAGEDOWN || (code == WXK_TAB && !(mods & wxMOD_SHIFT)));
            return;
        }
        // F5 refreshes the selected subscription whatever has focus, on either tab.
        if (code == WXK_F5 && plain) return refresh_selected();
        if (focus == subscriptions) {
            if (enter) return open_selected();
            if ((code == WXK_DELETE || code == WXK_NUMPAD_DELETE) && plain) return remove_selected();
            if (ctrl && up) return move_selected(-1);
            if (ctrl && down) return move_selected(+1);
        } else if (focus == episodes) {
            if (enter) return play_selected();
            if (ctrl && up) return move_caret(-1);
            if (ctrl && down) return move_caret(+1);
            if (ctrl && code == WXK_SPACE) return toggle_caret_row();
            // Delete with Shift alone cancels downloads; plain Delete in the episode list falls
            // through to the toolkit.
            if ((code == WXK_DELETE || code == WXK_NUMPAD_DELETE) && mods == wxMOD_SHIFT)
                return cancel_download_of_selected();
        } else if (focus == query) {
            if (enter) return search();
        } else if (focus == results) {
            if (enter) return preview();
        }
        // Keys not handled above, Enter in other controls included, get the toolkit's normal
        // handling.
        e.Skip();
    }
};

// The static flag refuses a nested second opening while the modal dialog runs, and is cleared only
// after the cleanup at the end.
void show_podcasts_dialog() {
    static bool open = false;
    if (open) return;
    open = true;
    reset_podcasts_view();
    // d and dialog live in this frame; the lambdas bound below capture them by reference, and run
    // only while ShowModal is running.
    PodcastsDialog d;
    wxDialog dialog(main_window(), wxID_ANY, wx_text(tr("Podcasts")), wxDefaultPosition, wxSize(640, 460),
                    wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    d.dialog = &dialog;
    d.tabs = new wxNotebook(&dialog, kIdTabs);

    // Subscriptions tab.
    auto* page = d.subscriptions_page = new wxPanel(d.tabs, wxID_ANY);
    auto* subscriptions_label = label(page, tr("&Subscriptions:"));
    d.subscriptions = new wxListBox(page, kIdSubscriptions, wxDefaultPosition, wxSize(180, -1), 0, nullptr, wxLB_SINGLE);
    name_control(d.subscriptions, tr("&Subscriptions:"));
    auto* episodes_label = label(page, tr("&Episodes:"));
    // Extended selection lets several episodes be played, downloaded or cancelled at once;
    // subscriptions and results allow one row each.
    d.episodes = new wxListBox(page, kIdEpisodes, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_EXTENDED);
    name_control(d.episodes, tr("&Episodes:"));
    d.description = new wxTextCtrl(page, kIdDescription, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                   wxTE_MULTILINE | wxTE_READONLY | wxVSCROLL);
    name_text_box(d.description, tr("Episode description"));
    const std::string hint_text =
        tr("Enter = load/play, Delete = unsubscribe, Shift+Delete = cancel download, F5 = refresh, Escape = stop/close");
    auto* hint = label(page, hint_text);
    auto* download = button(page, kIdDownload, tr("&Download"));
    auto* download_all = button(page, kIdDownloadAll, tr("Download &All"));
    auto* export_ = button(page, kIdExport, tr("&Export OPML..."));
    auto* refresh = button(page, kIdRefresh, tr("&Refresh"));
    d.gauge = new wxGauge(page, wxID_ANY, 100);
    name_control(d.gauge, tr("Download progress"));
    d.progress = new wxStaticText(page, wxID_ANY, wxEmptyString);
    name_control(d.progress, tr("Download progress"));

    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(subscriptions_label, 0, wxBOTTOM, 3);
    left->Add(d.subscriptions, 1, wxEXPAND);
    auto* right = new wxBoxSizer(wxVERTICAL);
    right->Add(episodes_label, 0, wxBOTTOM, 3);
    // Episodes and description share the right column in proportion 55 to 45; the subscriptions
    // column takes one third of the width.
    right->Add(d.episodes, 55, wxEXPAND | wxBOTTOM, 4);
    right->Add(d.description, 45, wxEXPAND);
    auto* lists = new wxBoxSizer(wxHORIZONTAL);
    lists->Add(left, 1, wxEXPAND | wxRIGHT, 8);
    lists->Add(right, 2, wxEXPAND);
    auto* progress_row = new wxBoxSizer(wxHORIZONTAL);
    progress_row->Add(d.gauge, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 7);
    progress_row->Add(d.progress, 1, wxALIGN_CENTER_VERTICAL);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(hint, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 7);
    buttons->Add(download, 0, wxRIGHT, 4);
    buttons->Add(download_all, 0, wxRIGHT, 4);
    buttons->Add(export_, 0, wxRIGHT, 4);
    buttons->Add(refresh, 0);
    auto* page_sizer = new wxBoxSizer(wxVERTICAL);
    page_sizer->Add(lists, 1, wxEXPAND | wxALL, 7);
    page_sizer->Add(progress_row, 0, wxEXPAND | wxLEFT | wxRIGHT, 7);
    page_sizer->Add(buttons, 0, wxEXPAND | wxALL, 7);
    page->SetSizer(page_sizer);
    // Hidden until update_progress sees a running batch, which then shows them and lays the page
    // out again.
    d.gauge->Hide();
    d.progress->Hide();

    // Search tab.
    auto* search_page = new wxPanel(d.tabs, wxID_ANY);
    auto* query_label = label(search_page, tr("&Search iTunes:"));
    d.query = new wxTextCtrl(search_page, kIdQuery, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
    d.query->SetMaxLength(255);
    name_control(d.query, tr("&Search iTunes:"));
    auto* search = button(search_page, kIdSearch, tr("&Search"));
    d.results = new wxListBox(search_page, kIdResults, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE);
    name_control(d.results, tr("Search"));
    const std::string search_hint_text = tr("Enter = preview, Escape = close");
    auto* search_hint = label(search_page, search_hint_text);
    auto* subscribe = button(search_page, kIdSubscribe, tr("S&ubscribe"));
    auto* import = button(search_page, kIdImport, tr("&Import OPML..."));
    auto* add_url = button(search_page, kIdAddUrl, tr("&Add URL..."));
    auto* query_row = new wxBoxSizer(wxHORIZONTAL);
    query_row->Add(query_label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 7);
    query_row->Add(d.query, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 7);
    query_row->Add(search, 0);
    auto* search_buttons = new wxBoxSizer(wxHORIZONTAL);
    search_buttons->Add(search_hint, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 7);
    search_buttons->Add(subscribe, 0, wxRIGHT, 4);
    search_buttons->Add(import, 0, wxRIGHT, 4);
    search_buttons->Add(add_url, 0);
    auto* search_sizer = new wxBoxSizer(wxVERTICAL);
    search_sizer->Add(query_row, 0, wxEXPAND | wxALL, 7);
    search_sizer->Add(d.results, 1, wxEXPAND | wxLEFT | wxRIGHT, 7);
    search_sizer->Add(search_buttons, 0, wxEXPAND | wxALL, 7);
    search_page->SetSizer(search_sizer);

    d.tabs->AddPage(page, wx_text(tr("Subscriptions")), true);
    d.tabs->AddPage(search_page, wx_text(tr("Search")));
    // Named once its pages are in: naming it makes its accessible object, which would then
    // report the first page's selection as the screen reader's focus before the dialog is
    // shown, and the dialog would never be announced. (Not name_control: that would name the
    // toggle buttons inside the pages too.)
    set_accessible_name(d.tabs, tr("Podcasts"));

    auto* close = button(&dialog, wxID_CANCEL, tr("Close"));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(d.tabs, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 7);
    sizer->Add(close, 0, wxALIGN_RIGHT | wxALL, 7);
    dialog.SetSizer(sizer);
    dialog.SetMinSize(wxSize(400, 250));

    // The subscriptions are read from storage into the view before the lists are drawn from it.
    refill_subscriptions(d.view);
    d.fill_subscriptions(0);
    d.fill_episodes();
    describe_list(d.results, tr("Search"), tr("No results"));

    d.subscriptions->Bind(wxEVT_LISTBOX_DCLICK, [&d](wxCommandEvent&) { d.open_selected(); });
    // The toolkit activates a row on Enter too: Enter keeps its own meaning.
    d.episodes->Bind(wxEVT_LISTBOX_DCLICK, [&d](wxCommandEvent& e) {
        // Enter also raises this event: it plays the whole selection as on_key does, and only a
        // mouse double-click plays one row, the clicked one, or the caret row when the event has
        // no selection.
        if (enter_down()) return d.play_selected();
        wxBusyCursor wait;
        play_episode_alone(d.view, e.GetSelection() >= 0 ? e.GetSelection() : list_caret(d.episodes));
    });
    d.results->Bind(wxEVT_LISTBOX_DCLICK, [&d](wxCommandEvent&) {
        // Likewise, Enter previews the result and a mouse double-click subscribes to it.
        if (enter_down()) return d.preview();
        d.subscribe();
    });
    // After any key or click in the episode list: the caret row's description when it moved.
    d.episodes->Bind(wxEVT_KEY_UP, [&d](wxKeyEvent& e) {
        // Deferred so the list has handled the key and moved its caret before check_caret reads
        // it; Skip lets the list handle the key itself.
        d.dialog->CallAfter([&d] { d.check_caret(); });
        e.Skip();
    });
    d.episodes->Bind(wxEVT_LEFT_UP, [&d](wxMouseEvent& e) {
        d.dialog->CallAfter([&d] { d.check_caret(); });
        e.Skip();
    });
    d.episodes->Bind(wxEVT_LISTBOX, [&d](wxCommandEvent& e) {
        d.dialog->CallAfter([&d] { d.check_caret(); });
        e.Skip();
    });
    d.description->Bind(wxEVT_SET_FOCUS, [&d](wxFocusEvent& e) {
        e.Skip();
        // Deferred past the control's own focus handling, which could otherwise select text: the
        // caret goes to the top with nothing selected.
        d.dialog->CallAfter([&d] {
            d.description->SetInsertionPoint(0);
            d.description->SetSelection(0, 0);
        });
    });
    download->Bind(wxEVT_BUTTON, [&d](wxCommandEvent&) { d.download(false); });
    download_all->Bind(wxEVT_BUTTON, [&d](wxCommandEvent&) { d.download(true); });
    export_->Bind(wxEVT_BUTTON, [&d](wxCommandEvent&) { d.export_list(); });
    refresh->Bind(wxEVT_BUTTON, [&d](wxCommandEvent&) { d.refresh_selected(); });
    search->Bind(wxEVT_BUTTON, [&d](wxCommandEvent&) { d.search(); });
    subscribe->Bind(wxEVT_BUTTON, [&d](wxCommandEvent&) { d.subscribe(); });
    import->Bind(wxEVT_BUTTON, [&d](wxCommandEvent&) { d.import_list(); });
    add_url->Bind(wxEVT_BUTTON, [&d](wxCommandEvent&) { d.add_url(); });
    // Close ends the dialog without Escape's check, so a running fetch is stopped silently in the
    // cleanup below.
    close->Bind(wxEVT_BUTTON, [&dialog](wxCommandEvent&) { dialog.EndModal(wxID_CANCEL); });
    dialog.Bind(wxEVT_CHAR_HOOK, [&d](wxKeyEvent& e) { d.on_key(e); });
    d.timer.Bind(wxEVT_TIMER, [&d](wxTimerEvent&) { d.update_progress(); });
    // Polling starts before the dialog shows, and one update at once shows a batch that is already
    // running.
    d.timer.Start(kProgressPeriodMs);
    d.update_progress();
    // A finished fetch reaches this dialog only through this callback; it is cleared after
    // ShowModal, before d goes away.
    podcast_dialogs().fetched = [&d](FeedTaskKind kind, bool ok) { d.fetched(kind, ok); };

    d.subscriptions->SetFocus();
    // Focus is set again once the dialog is shown, in case showing it moved focus elsewhere.
    dialog.CallAfter([&d] { d.subscriptions->SetFocus(); });
    {
        // The hint text is passed to ModalDialogAccess along with the dialog; the scope ends it
        // before the cleanup below.
        ModalDialogAccess access(&dialog, hint_text);
        dialog.ShowModal();
    }
    // Closed while a feed loads: it stops, and its result has no window to go to.
    podcast_dialogs().fetched = nullptr;
    // Silent cancel because the dialog is closing; any result of the fetch has no window to reach.
    cancel_feed_fetch(false);
    d.timer.Stop();
    open = false;
}

// The three strings are the fields' starting values and are overwritten only on OK; OK keeps the
// dialog open until accept_feed_url takes the URL.
bool show_add_podcast_dialog(std::string& url, std::string& user, std::string& password) {
    wxDialog dialog(active_or_main_window(), wxID_ANY, wx_text(tr("Add Podcast")));
    const std::string url_label = tr("Feed &URL:");
    const std::string user_label = tr("&Username:");
    const std::string password_label = tr("&Password:");
    auto* url_caption = label(&dialog, url_label);
    // Control ids 972 to 974 are the URL, username and password fields.
    auto* url_edit = new wxTextCtrl(&dialog, 972, wx_text(url), wxDefaultPosition, wxSize(380, -1));
    auto* url_hint = label(&dialog, tr("(RSS feed URL, e.g., https://example.com/feed.xml)"));
    auto* user_caption = label(&dialog, user_label);
    auto* user_edit = new wxTextCtrl(&dialog, 973, wx_text(user), wxDefaultPosition, wxSize(380, -1));
    auto* password_caption = label(&dialog, password_label);
    auto* password_edit =
        new wxTextCtrl(&dialog, 974, wx_text(password), wxDefaultPosition, wxSize(380, -1), wxTE_PASSWORD);
    auto* auth_hint = label(&dialog, tr("(Leave blank if feed doesn't require authentication)"));
    // The URL limit matches accept_feed_url's 511; utf8_prefix cuts both credentials to 127 again
    // after conversion.
    url_edit->SetMaxLength(511);
    user_edit->SetMaxLength(127);
    password_edit->SetMaxLength(127);
    name_control(url_edit, url_label);
    name_control(user_edit, user_label);
    name_control(password_edit, password_label);
    auto* ok = button(&dialog, wxID_OK, tr("OK"));
    auto* cancel = button(&dialog, wxID_CANCEL, tr("Cancel"));
    ok->SetDefault();

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    for (wxWindow* w : std::initializer_list<wxWindow*>{url_caption, url_edit, url_hint, user_caption, user_edit,
                                                        password_caption, password_edit, auth_hint}) {
        const bool caption = w == url_caption || w == user_caption || w == password_caption;
        sizer->Add(w, 0, wxEXPAND | wxLEFT | wxRIGHT | (caption ? wxTOP : 0), caption ? 10 : 10);
    }
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(ok, 0, wxRIGHT, 10);
    buttons->Add(cancel, 0);
    sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 10);
    dialog.SetSizerAndFit(sizer);
    dialog.SetEscapeId(wxID_CANCEL);
    dialog.CentreOnParent();

    ok->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
        std::string typed = utf8_text(url_edit->GetValue());
        if (!accept_feed_url(typed)) {
            url_edit->SetFocus();
            return;   // the dialog stays open
        }
        // typed was trimmed and cut by accept_feed_url before it is stored.
        url = typed;
        user = utf8_prefix(utf8_text(user_edit->GetValue()), 127);
        password = utf8_prefix(utf8_text(password_edit->GetValue()), 127);
        dialog.EndModal(wxID_OK);
    });
    // The URL field gets focus once the dialog is shown.
    dialog.CallAfter([url_edit] { url_edit->SetFocus(); });
    ModalDialogAccess access(&dialog);
    return dialog.ShowModal() == wxID_OK;
}

// The report of a failed load: read-only, selected, to read with the cursor or copy.
void show_report_dialog(const std::string& caption, const std::string& text) {
    // The report box's text is all selected and focused after showing; Enter without modifiers or
    // Escape closes it.
    wxDialog dialog(active_or_main_window(), wxID_ANY, wx_text(caption), wxDefaultPosition, wxSize(480, 300),
                    wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    auto* box = new wxTextCtrl(&dialog, wxID_ANY, wx_text(text), wxDefaultPosition, wxDefaultSize,
                               wxTE_MULTILINE | wxTE_READONLY);
    name_text_box(box, caption);
    auto* ok = button(&dialog, wxID_OK, tr("OK"));
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(box, 1, wxEXPAND | wxALL, 8);
    column->Add(ok, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    dialog.SetSizer(column);
    // Escape also ends with wxID_OK, the dialog's one button; the result is not used.
    dialog.SetEscapeId(wxID_OK);
    dialog.Bind(wxEVT_CHAR_HOOK, [&dialog](wxKeyEvent& e) {
        const int key = e.GetKeyCode();
        // Handled in the char hook so Enter closes even though the multi-line box has focus.
        if (((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !e.HasAnyModifiers()) || key == WXK_ESCAPE) {
            dialog.EndModal(wxID_OK);
            return;
        }
        e.Skip();
    });
    auto focus_text = [box] {
        box->SetFocus();
        // (-1, -1) selects the whole text, ready to copy.
        box->SetSelection(-1, -1);
    };
    dialog.CallAfter(focus_text);
    ModalDialogAccess access(&dialog);
    dialog.ShowModal();
}

}  // namespace

// Points the front end's dialog hooks at this file's functions; fetched is left alone, since only
// an open Podcasts dialog sets it.
void install_podcast_dialogs() {
    PodcastDialogs& d = podcast_dialogs();
    d.podcasts = show_podcasts_dialog;
    d.add_podcast = show_add_podcast_dialog;
    d.show_report = show_report_dialog;
}

}  // namespace tl
