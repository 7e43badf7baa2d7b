// The Internet Radio dialog (Ctrl+R): a Favorites tab (the stored stations, Add, Import,
// Export) and a Search tab (source, country, query, results, Add to Favorites), and Close.
// Keyboard only: Ctrl+Tab and Ctrl+PageDown switch the tabs, Escape closes, and the lists
// claim their keys (Enter plays, F2 edits, Delete removes, Ctrl+Up and Ctrl+Down move,
// Ctrl+C copies). What each key does is in radio/favorites.h and radio/station_search.h; this
// file only shows it. GUI thread only.
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "base/ui/dialogs.h"
#include "base/ui/windows.h"
#include "i18n/strings.h"
#include "platform/ui/accessibility.h"
#include "radio/directories.h"
#include "radio/favorites.h"
#include "radio/station_search.h"
#include "radio/ui/radio_dialogs.h"
#include "radio/ui/radio_ui.h"
#include "speech/speech.h"

namespace tl {
namespace {

using radio_ui::utf8_text;
using radio_ui::wx_text;

// Control ids as the dialog's resource numbered them.
constexpr int kIdTabs = 851, kIdFavorites = 852, kIdAdd = 853, kIdImport = 854, kIdQuery = 855, kIdSearch = 856,
              kIdResults = 857, kIdAddToFavorites = 858, kIdSource = 859, kIdExport = 863, kIdCountry = 864;

// State of one open dialog: raw pointers to controls that the wxDialog owns, plus the favourites
// and search models whose rows the two list boxes mirror index for index. It lives on
// show_radio_dialog's stack, and the handlers bound there capture it by reference, so none of them
// may run after that function returns.
struct RadioDialog {
    wxDialog* dialog = nullptr;
    wxNotebook* tabs = nullptr;
    wxPanel* favorites_page = nullptr;
    wxPanel* search_page = nullptr;
    wxListBox* favorites = nullptr;
    wxChoice* source = nullptr;
    wxStaticText* country_label = nullptr;
    wxComboBox* country = nullptr;
    wxTextCtrl* query = nullptr;
    wxListBox* results = nullptr;
    FavoritesView favorites_view;
    SearchView search_view;

    // ---- favourites ----

    void fill_favorites(int select) {
        // The model is reloaded from storage before the list box is rebuilt from it. select is
        // clamped: -1 picks the first row and a value past the end picks the last, so 7 with 3
        // favourites selects row 2.
        refill_favorites(favorites_view);
        favorites->Clear();
        for (const RadioFavorite& f : favorites_view.list) favorites->Append(wx_text(f.name));
        const int count = static_cast<int>(favorites_view.list.size());
        if (count > 0) favorites->SetSelection(select < 0 ? 0 : std::min(select, count - 1));
        describe_list(favorites, tr("Favorites"), tr("No favorites"));
    }

    // wxNOT_FOUND becomes -1, the no-row value the radio functions take.
    int favorite_row() const {
        const int row = favorites->GetSelection();
        return row == wxNOT_FOUND ? -1 : row;
    }

    void edit_selected() {
        const int row = favorite_row();
        // Bounds are checked here because the name and URL are read from the model before any
        // radio function sees the row.
        if (row < 0 || row >= static_cast<int>(favorites_view.list.size())) return;
        std::string name = favorites_view.list[static_cast<size_t>(row)].name;
        std::string url = favorites_view.list[static_cast<size_t>(row)].url;
        // A missing edit hook or a cancelled dialog leaves the favourite as it was.
        if (!radio_dialogs().edit_station || !radio_dialogs().edit_station(name, url)) return;
        const int select = edit_favorite(favorites_view, row, name, url);
        // A negative result means nothing was stored, so the list is not rebuilt; focus goes back
        // to the list either way.
        if (select >= 0) fill_favorites(select);
        favorites->SetFocus();
    }

    void remove_selected() {
        const int row = favorite_row();
        if (row < 0) return;
        // The list is rebuilt only when the count dropped, so a refused removal keeps the current
        // list and selection.
        const size_t before = favorites_view.list.size();
        const int select = remove_favorite(favorites_view, row);
        if (favorites_view.list.size() != before) fill_favorites(select);
    }

    void move_selected(int direction) {
        const int row = favorite_row();
        if (row < 0) return;
        // move_favorite returns the row's new index, or a negative value when it did not move, in
        // which case the list stays as it is.
        const int now = move_favorite(favorites_view, row, direction);
        if (now >= 0) fill_favorites(now);
    }

    void add_station() {
        // After an add, the last row is selected.
        if (add_favorite_from_dialog(favorites_view)) fill_favorites(static_cast<int>(favorites_view.list.size()) - 1);
        favorites->SetFocus();
    }

    void import_stations() {
        // wxWidgets filter format: description and pattern pairs joined by "|"; index 0 is the
        // combined playlist filter that SetFilterIndex(0) picks.
        const wxString wildcard = wx_text(tr("Playlist Files") + " (*.m3u;*.m3u8;*.pls)|*.m3u;*.m3u8;*.pls|" +
                                          tr("M3U Playlists") + " (*.m3u;*.m3u8)|*.m3u;*.m3u8|" + tr("PLS Playlists") +
                                          " (*.pls)|*.pls|" + tr("All Files (*.*)") + "|*.*");
        wxFileDialog chooser(dialog, wx_text(tr("Import Stations")), wxEmptyString, wxEmptyString, wildcard,
                             wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        chooser.SetFilterIndex(0);
        // The list is rebuilt only after a successful import, and keeps the current row when it
        // can.
        if (chooser.ShowModal() == wxID_OK && import_favorites_command(utf8_text(chooser.GetPath())))
            fill_favorites(favorite_row());
        favorites->SetFocus();
    }

    void export_stations() {
        // The check is made against the stored favourites rather than the view, before any save
        // dialog opens.
        if (list_radio_favorites().empty()) {
            speak(tr("No favorites to export"), true);
            return;
        }
        const wxString wildcard = wx_text(tr("M3U Playlist") + " (*.m3u)|*.m3u|" + tr("All Files (*.*)") + "|*.*");
        wxFileDialog chooser(dialog, wx_text(tr("Export Favorites")), wxEmptyString, "radio_favorites.m3u", wildcard,
                             wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        if (chooser.ShowModal() == wxID_OK) {
            std::string path = utf8_text(chooser.GetPath());
            // The default extension, as the save dialog would add it.
            if (chooser.GetFilterIndex() == 0 && extension_lower(path).empty()) path += ".m3u";
            // export_favorites_command is called only when the save dialog returned OK.
            export_favorites_command(path);
        }
        favorites->SetFocus();
    }

    // ---- search ----

    int result_row() const {
        const int row = results->GetSelection();
        return row == wxNOT_FOUND ? -1 : row;
    }

    void show_country() {
        // Only radio-browser searches take a country, so its label and combo box are hidden for
        // the other sources, and the page is laid out again to close the gap.
        const bool radio_browser = source->GetSelection() == kSourceRadioBrowser;
        country_label->Show(radio_browser);
        country->Show(radio_browser);
        search_page->Layout();
    }

    void fill_countries() {
        // wxComboBox::Clear also empties the text, so the typed or chosen country is held first;
        // country_text_after_refill decides what it becomes against the new choices.
        const wxString held = country->GetValue();
        country->Clear();
        for (const std::string& name : country_choices()) country->Append(wx_text(name));
        country->SetValue(wx_text(country_text_after_refill(utf8_text(held))));
    }

    void search() {
        // The country row's visibility is set again before the source is read for the search.
        show_country();
        results->Clear();
        bool found = false;
        {
            // The busy cursor is scoped so that it ends before the list is refilled.
            wxBusyCursor wait;
            found = run_station_search(search_view, source->GetSelection(), utf8_text(query->GetValue()),
                                       utf8_text(country->GetValue()));
        }
        // The list is rebuilt from search_view in every case. After an empty query the view still
        // holds the previous results, so they come back.
        results->Clear();
        for (const StationResult& r : search_view.results) results->Append(wx_text(station_row_text(r)));
        describe_list(results, tr("Stations"), tr("No results"));
        // Only a search that found stations moves focus to the list; otherwise focus stays where
        // the user typed.
        if (found && !search_view.results.empty()) {
            results->SetSelection(0);
            results->SetFocus();
        }
    }

    void play_result() {
        // Resolving a stream can wait on the network, so the busy cursor covers the whole call.
        wxBusyCursor wait;
        play_search_result(search_view, result_row());
    }

    void copy_result() {
        wxBusyCursor wait;
        copy_search_result(search_view, result_row());
    }

    void add_result() {
        bool added = false;
        {
            wxBusyCursor wait;
            added = add_search_result_to_favorites(search_view, result_row());
        }
        // The favourites are reloaded so that the new station shows on the Favorites tab, and the
        // current favourite row is kept.
        if (added) fill_favorites(favorite_row());
    }

    // ---- keys ----

    void switch_tab(bool forward) {
        // With two pages, moving forward or backward both switch to the other tab.
        tabs->AdvanceSelection(forward);
        focus_tab();
    }

    void focus_tab() {
        // Page 0 is Favorites because it was added first; any other page sends focus to the query
        // box.
        if (tabs->GetSelection() == 0) favorites->SetFocus();
        else query->SetFocus();
    }

    // The handler runs as the dialog's char hook, ahead of the focused control. Keys it handles
    // never reach that control, and the final e.Skip() passes every other key on.
    void on_key(wxKeyEvent& e) {
        const int code = e.GetKeyCode();
        const int mods = e.GetModifiers();
        wxWindow* focus = wxWindow::FindFocus();
        // ctrl means Ctrl with no other modifier; the tab-switch test below masks the bit instead,
        // so that Ctrl+Shift+Tab also counts.
        const bool ctrl = mods == wxMOD_CONTROL;
        const bool enter = code == WXK_RETURN || code == WXK_NUMPAD_ENTER;
        if (code == WXK_ESCAPE) {
            dialog->EndModal(wxID_CANCEL);
            return;
        }
        if ((mods & wxMOD_CONTROL) && (code == WXK_TAB || code == WXK_PAGEDOWN || code == WXK_PAGEUP)) {
            // Forward for Ctrl+PageDown and Ctrl+Tab, backward for Ctrl+PageUp and Ctrl+Shift+Tab.
            switch_tab(code == WXK_PAGEDOWN || (code == WXK_TAB && !(mods & wxMOD_SHIFT)));
            return;
        }
        // Ctrl+D works from any control, and the favourites list is rebuilt afterwards whether or
        // not a station was added.
        if (ctrl && (code == 'D' || code == 'd')) {
            add_stream_to_favorites();
            fill_favorites(favorite_row());
            return;
        }
        if (focus == favorites) {
            // Returning the void call ends the handler without Skip, so the list never sees the
            // key.
            if (enter && mods == wxMOD_NONE) return play_favorite(favorites_view, favorite_row());
            if (code == WXK_F2 && mods == wxMOD_NONE) return edit_selected();
            if ((code == WXK_DELETE || code == WXK_NUMPAD_DELETE) && mods == wxMOD_NONE) return remove_selected();
            if (ctrl && (code == WXK_UP || code == WXK_NUMPAD_UP)) return move_selected(-1);
            if (ctrl && (code == WXK_DOWN || code == WXK_NUMPAD_DOWN)) return move_selected(+1);
            if (ctrl && (code == 'C' || code == 'c')) return copy_favorite(favorites_view, favorite_row());
        } else if (focus == results) {
            if (enter && mods == wxMOD_NONE) return play_result();
            if (ctrl && (code == 'C' || code == 'c')) return copy_result();
        } else if (enter && (focus == query || country->IsDescendant(focus) || focus == country)) {
            return search();
        }
        e.Skip();
    }
};

// Non-null while a dialog is shown, so a second Ctrl+R returns at once instead of nesting another
// modal loop.
RadioDialog*& open_dialog() {
    static RadioDialog* d = nullptr;
    return d;
}

// The caption text also becomes the control's accessible name.
wxStaticText* label(wxWindow* parent, const std::string& text) {
    auto* l = new wxStaticText(parent, wxID_ANY, wx_text(text));
    name_control(l, text);
    return l;
}

// A label ending in three dots shows the ellipsis character, as the menus do.
wxButton* button(wxWindow* parent, int id, const std::string& text) {
    const std::string shown = menu_display_text(text);
    auto* b = new wxButton(parent, id, wx_text(shown));
    name_control(b, shown);
    return b;
}

void show_radio_dialog() {
    if (open_dialog()) return;
    // Both d and dialog are locals. The dialog owns and destroys every child control, so each
    // pointer in d is valid only until this function returns.
    RadioDialog d;
    wxDialog dialog(main_window(), wxID_ANY, wx_text(tr("Internet Radio")), wxDefaultPosition, wxSize(560, 420),
                    wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    d.dialog = &dialog;
    d.tabs = new wxNotebook(&dialog, kIdTabs);

    // Favorites tab.
    d.favorites_page = new wxPanel(d.tabs, wxID_ANY);
    d.favorites = new wxListBox(d.favorites_page, kIdFavorites, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE);
    name_control(d.favorites, tr("Favorites"));
    auto* favorites_hint = label(d.favorites_page, tr("Enter = play, Delete = remove, Escape = close"));
    auto* add = button(d.favorites_page, kIdAdd, tr("&Add..."));
    auto* import = button(d.favorites_page, kIdImport, tr("&Import..."));
    auto* export_ = button(d.favorites_page, kIdExport, tr("&Export..."));
    auto* favorites_buttons = new wxBoxSizer(wxHORIZONTAL);
    favorites_buttons->Add(favorites_hint, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 7);
    favorites_buttons->Add(add, 0, wxRIGHT, 4);
    favorites_buttons->Add(import, 0, wxRIGHT, 4);
    favorites_buttons->Add(export_, 0);
    auto* favorites_sizer = new wxBoxSizer(wxVERTICAL);
    favorites_sizer->Add(d.favorites, 1, wxEXPAND | wxALL, 7);
    favorites_sizer->Add(favorites_buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 7);
    d.favorites_page->SetSizer(favorites_sizer);

    // Search tab.
    d.search_page = new wxPanel(d.tabs, wxID_ANY);
    auto* source_label = label(d.search_page, tr("&Source:"));
    d.source = new wxChoice(d.search_page, kIdSource);
    // Appended in StationSource order, so the choice's index is the source value passed to the
    // search and compared in show_country.
    for (const char* s : {"RadioBrowser", "TuneIn", "iHeartRadio"}) d.source->Append(s);
    d.source->SetSelection(kSourceRadioBrowser);
    name_control(d.source, tr("&Source:"));
    d.country_label = label(d.search_page, tr("Co&untry:"));
    d.country = new wxComboBox(d.search_page, kIdCountry, wxEmptyString, wxDefaultPosition, wxSize(180, -1), 0, nullptr,
                               wxCB_DROPDOWN);
    name_control(d.country, tr("Co&untry:"));
    auto* query_label = label(d.search_page, tr("&Query:"));
    d.query = new wxTextCtrl(d.search_page, kIdQuery, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
    // Matches the 255-character cut the search code applies.
    d.query->SetMaxLength(255);
    name_control(d.query, tr("&Query:"));
    auto* search = button(d.search_page, kIdSearch, tr("&Search"));
    auto* stations_label = label(d.search_page, tr("S&tations:"));
    d.results = new wxListBox(d.search_page, kIdResults, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE);
    name_control(d.results, tr("S&tations:"));
    auto* search_hint = label(d.search_page, tr("Enter = play, Escape = close"));
    auto* add_result = button(d.search_page, kIdAddToFavorites, tr("Add to &Favorites"));

    // Two columns, a label and then its control; column 1 stretches so that the query row fills
    // the width.
    auto* choices = new wxFlexGridSizer(2, 5, 7);
    choices->AddGrowableCol(1, 1);
    choices->Add(source_label, 0, wxALIGN_CENTER_VERTICAL);
    choices->Add(d.source, 0);
    choices->Add(d.country_label, 0, wxALIGN_CENTER_VERTICAL);
    choices->Add(d.country, 0);
    choices->Add(query_label, 0, wxALIGN_CENTER_VERTICAL);
    auto* query_row = new wxBoxSizer(wxHORIZONTAL);
    query_row->Add(d.query, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 7);
    query_row->Add(search, 0);
    choices->Add(query_row, 1, wxEXPAND);
    auto* result_buttons = new wxBoxSizer(wxHORIZONTAL);
    result_buttons->Add(search_hint, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 7);
    result_buttons->Add(add_result, 0);
    auto* search_sizer = new wxBoxSizer(wxVERTICAL);
    search_sizer->Add(choices, 0, wxEXPAND | wxALL, 7);
    search_sizer->Add(stations_label, 0, wxLEFT | wxRIGHT, 7);
    search_sizer->Add(d.results, 1, wxEXPAND | wxALL, 7);
    search_sizer->Add(result_buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 7);
    d.search_page->SetSizer(search_sizer);

    // Favorites is added first and selected, which makes it page 0, the page focus_tab relies on.
    d.tabs->AddPage(d.favorites_page, wx_text(tr("Favorites")), true);
    d.tabs->AddPage(d.search_page, wx_text(tr("Search")));
    // Named only now: the tab list's first selection, made while the dialog is still hidden, would
    // otherwise reach screen readers as a change of focus, and the dialog would never be
    // announced when it opens. The tab list alone: the controls of its pages have their own names.
    set_accessible_name(d.tabs, tr("Internet Radio"));

    auto* close = button(&dialog, wxID_CANCEL, tr("Close"));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(d.tabs, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 7);
    sizer->Add(close, 0, wxALIGN_RIGHT | wxALL, 7);
    dialog.SetSizer(sizer);
    dialog.SetMinSize(wxSize(300, 200));

    // Countries: at once when loaded, else once the worker has them.
    open_dialog() = &d;
    // Stream menus opened while the dialog is up appear under the selected search row.
    radio_ui::results_list_for_menus() = d.results;
    country_list().dialog_open = true;
    // The callback captures d by reference; it is reset after ShowModal returns, before d goes out
    // of scope.
    radio_dialogs().countries_loaded = [&d] { d.fill_countries(); };
    d.fill_countries();
    start_country_download();
    d.show_country();
    d.fill_favorites(0);
    describe_list(d.results, tr("Stations"), tr("No results"));

    d.favorites->Bind(wxEVT_LISTBOX_DCLICK, [&d](wxCommandEvent&) { play_favorite(d.favorites_view, d.favorite_row()); });
    d.results->Bind(wxEVT_LISTBOX_DCLICK, [&d](wxCommandEvent&) { d.play_result(); });
    d.source->Bind(wxEVT_CHOICE, [&d](wxCommandEvent&) { d.show_country(); });
    add->Bind(wxEVT_BUTTON, [&d](wxCommandEvent&) { d.add_station(); });
    import->Bind(wxEVT_BUTTON, [&d](wxCommandEvent&) { d.import_stations(); });
    export_->Bind(wxEVT_BUTTON, [&d](wxCommandEvent&) { d.export_stations(); });
    search->Bind(wxEVT_BUTTON, [&d](wxCommandEvent&) { d.search(); });
    add_result->Bind(wxEVT_BUTTON, [&d](wxCommandEvent&) { d.add_result(); });
    close->Bind(wxEVT_BUTTON, [&dialog](wxCommandEvent&) { dialog.EndModal(wxID_CANCEL); });
    // Skip lets the notebook finish its own page-change handling.
    d.tabs->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [&d](wxBookCtrlEvent& e) {
        d.show_country();
        e.Skip();
    });
    // A char hook on the dialog sees keys before any child control does, which on_key depends on.
    dialog.Bind(wxEVT_CHAR_HOOK, [&d](wxKeyEvent& e) { d.on_key(e); });

    d.favorites->SetFocus();
    // Focus is set now and again once the modal loop is running, in case showing the dialog moves
    // it.
    dialog.CallAfter([&d] { d.favorites->SetFocus(); });
    {
        // The helper lives only for the modal loop and is given the Favorites hint text.
        ModalDialogAccess access(&dialog, tr("Enter = play, Delete = remove, Escape = close"));
        dialog.ShowModal();
    }

    // Every hook and global that points into d or its controls is reset here, before both are
    // destroyed.
    radio_dialogs().countries_loaded = nullptr;
    country_list().dialog_open = false;
    radio_ui::results_list_for_menus() = nullptr;
    open_dialog() = nullptr;
}

}  // namespace

// Fills the RadioDialogs hooks so that non-UI radio code can open these windows without depending
// on wxWidgets.
void install_radio_dialogs() {
    RadioDialogs& d = radio_dialogs();
    d.radio = show_radio_dialog;
    d.add_station = [](const std::string& url) {
        // The URL is copied into prefilled, so the caller's string is left untouched, and the name
        // starts empty. In the add role, station_dialog stores the station itself.
        std::string name, prefilled = url;
        return radio_ui::station_dialog(active_or_main_window(), false, name, prefilled);
    };
    d.edit_station = [](std::string& name, std::string& url) {
        return radio_ui::station_dialog(active_or_main_window(), true, name, url);
    };
    d.stream_menu = [](const std::vector<std::string>& labels) {
        // Menus open under the open dialog's results list; when no dialog is open the pointer is
        // null and choose_from_menu falls back to another window.
        return radio_ui::choose_from_menu(radio_ui::results_list_for_menus(), labels);
    };
    d.copy_text = radio_ui::copy_to_clipboard;
}

}  // namespace tl
