// The Scheduler dialog: the list of events ("[On] News - Play @ ..."), Enter or a double click
// toggles an event, Delete removes it, Escape closes; "&Add..." and "&Edit..." open the event
// dialog. The event dialog: name, action, source (a file with its "..." chooser, or a radio
// favourite), date and time, repeat, enabled, duration and stop action.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/dateevt.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timectrl.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <vector>

#include "base/ui/dialogs.h"
#include "base/ui/windows.h"
#include "i18n/strings.h"
#include "i18n/ui/translate.h"
#include "platform/ui/accessibility.h"
#include "playback/playlist.h"
#include "scheduler/scheduler.h"
#include "scheduler/ui/scheduler_ui.h"
#include "speech/speech.h"
#include "storage/database.h"

namespace tl::scheduler {
namespace {

wxString wx_text(const std::string& utf8) { return wxString::FromUTF8(utf8.data(), utf8.size()); }
std::string utf8_text(const wxString& text) {
    wxScopedCharBuffer buf = text.ToUTF8();
    // An empty string when the conversion gives no buffer.
    return buf.data() ? std::string(buf.data(), buf.length()) : std::string();
}
// Takes an untranslated key and speaks its translation, interrupting current speech.
void say(const std::string& key) { speak(tr(key), true); }

void warn(wxWindow* parent, const std::string& text, const std::string& caption) {
    wxMessageBox(wx_text(tr(text)), wx_text(tr(caption)), wxOK | wxICON_WARNING, parent);
}

// ---- the event dialog ---------------------------------------------------------------------------

// True when the event was saved.
bool run_event_dialog(wxWindow* parent, const std::optional<ScheduledEvent>& editing) {
    const bool edit = editing.has_value();
    wxDialog dialog(parent, wxID_ANY, wx_text(tr(edit ? "Edit Scheduled Event" : "Add Scheduled Event")), wxDefaultPosition, wxDefaultSize,
                    wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    auto label = [&](const char* text) { return new wxStaticText(&dialog, wxID_ANY, wx_text(tr(text))); };
    // Each choice starts on its first item, so a new event defaults to Playback, File, Once and
    // stop Both.
    auto choice = [&](std::initializer_list<const char*> items) {
        auto* c = new wxChoice(&dialog, wxID_ANY);
        for (const char* i : items) c->Append(wx_text(tr(i)));
        c->SetSelection(0);
        return c;
    };
    auto* name_label = label("&Name:");
    auto* name = new wxTextCtrl(&dialog, wxID_ANY);
    name->SetMaxLength(255);
    auto* action_label = label("&Action:");
    auto* action = choice({"Playback", "Recording", "Both"});
    auto* source_label = label("&Source:");
    auto* source = choice({"File", "Radio"});
    auto* where_label = label("&File:");
    auto* file = new wxTextCtrl(&dialog, wxID_ANY);
    file->SetMaxLength(259);
    auto* browse = new wxButton(&dialog, wxID_ANY, "...", wxDefaultPosition, wxSize(32, -1));
    auto* radio = new wxChoice(&dialog, wxID_ANY);
    // Favourites are read once when the dialog opens; entry i of the radio choice is favorites[i],
    // which the OK handler relies on.
    const std::vector<RadioFavorite> favorites = list_radio_favorites();
    for (const RadioFavorite& f : favorites) radio->Append(wx_text(f.name));
    if (!favorites.empty()) radio->SetSelection(0);
    auto* date_label = label("&Date:");
    auto* date = new wxDatePickerCtrl(&dialog, wxID_ANY);
    auto* time_label = label("&Time:");
    auto* time = new wxTimePickerCtrl(&dialog, wxID_ANY);
    auto* repeat_label = label("&Repeat:");
    auto* repeat = choice({"Once", "Daily", "Weekly", "Weekdays", "Weekends", "Monthly"});
    auto* enabled = new wxCheckBox(&dialog, wxID_ANY, wx_text(tr("&Enabled")));
    enabled->SetValue(true);
    auto* duration_label = label("D&uration:");
    auto* duration = new wxTextCtrl(&dialog, wxID_ANY, "0");
    auto* minutes = label("minutes (0 = no limit)");
    auto* stop_label = label("S&top:");
    auto* stop = choice({"Both", "Playback only", "Recording only"});
    auto* ok = new wxButton(&dialog, wxID_OK, wx_text(tr("OK")));
    auto* cancel = new wxButton(&dialog, wxID_CANCEL, wx_text(tr("Cancel")));
    // Enter in any field confirms, as in the other dialogs.
    ok->SetDefault();

    // The date and time: the event's, or now plus one hour.
    std::time_t start = edit ? static_cast<std::time_t>(editing->scheduled_time) : std::time(nullptr) + 3600;
    // Seconds are zeroed; only the hour and minute are read back on OK.
    wxDateTime when(start);
    when.SetSecond(0);
    date->SetValue(when);
    time->SetValue(when);
    if (edit) {
        name->SetValue(wx_text(editing->name));
        // Stored values outside the choices are clamped, so an action of 7 shows as Both.
        action->SetSelection(std::clamp(editing->action, 0, 2));
        source->SetSelection(editing->source_type == kRadio ? 1 : 0);
        repeat->SetSelection(std::clamp(editing->repeat_type, 0, 5));
        stop->SetSelection(std::clamp(editing->stop_action, 0, 2));
        enabled->SetValue(editing->enabled);
        // A negative stored duration shows as 0.
        duration->SetValue(wxString::Format("%u", static_cast<unsigned>(std::max(0, editing->duration))));
        if (editing->source_type == kRadio) {
            // The favourite is matched by id; if none matches, the first favourite stays selected.
            for (size_t i = 0; i < favorites.size(); ++i)
                if (favorites[i].id == editing->radio_station_id) radio->SetSelection(static_cast<int>(i));
        } else {
            file->SetValue(wx_text(editing->source_path));
        }
    } else if (playlist_index_valid(playlist().current)) {
        file->SetValue(wx_text(playlist().entries[static_cast<size_t>(playlist().current)]));
    }

    // Two columns of label and control; the control column takes the spare width.
    auto* grid = new wxFlexGridSizer(2, 6, 6);
    grid->AddGrowableCol(1, 1);
    auto row = [&](wxWindow* l, wxWindow* c) {
        grid->Add(l, 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(c, 1, wxEXPAND);
    };
    // File field, chooser and favourites share one row; follow_source shows either the first two
    // or the last.
    auto* where = new wxBoxSizer(wxHORIZONTAL);
    where->Add(file, 1, wxEXPAND);
    where->Add(browse, 0, wxLEFT, 4);
    where->Add(radio, 1, wxEXPAND);
    row(name_label, name);
    row(action_label, action);
    row(source_label, source);
    grid->Add(where_label, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(where, 1, wxEXPAND);
    row(date_label, date);
    row(time_label, time);
    row(repeat_label, repeat);
    // An empty cell in the label column keeps the check box in the control column.
    grid->AddSpacer(0);
    grid->Add(enabled);
    auto* dur = new wxBoxSizer(wxHORIZONTAL);
    dur->Add(duration, 0);
    dur->Add(minutes, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 6);
    grid->Add(duration_label, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(dur);
    row(stop_label, stop);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(ok);
    buttons->Add(cancel, 0, wxLEFT, 6);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(grid, 1, wxEXPAND | wxALL, 10);
    sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 10);
    dialog.SetSizerAndFit(sizer);
    // The fitted height is kept as the minimum, with a minimum width of 360.
    dialog.SetMinSize(wxSize(360, dialog.GetSize().y));

    // Each control gets its label's text as its accessible name; the file field and the favourites
    // share one visible label that changes, so each is named here on its own.
    for (auto [control, text] : std::initializer_list<std::pair<wxWindow*, const char*>>{
             {name, "&Name:"}, {action, "&Action:"}, {source, "&Source:"}, {file, "&File:"}, {radio, "Ra&dio:"},
             {date, "&Date:"}, {time, "&Time:"}, {repeat, "&Repeat:"}, {enabled, "&Enabled"}, {duration, "D&uration:"},
             {stop, "S&top:"}, {ok, "OK"}, {cancel, "Cancel"}})
        name_control(control, tr(text));
    // The chooser button shows only "...", so it gets a spoken name.
    name_control(browse, tr("Select Audio File"));
    // The unit after the duration field describes that field: left loose, a screen reader reads
    // it on its own as the dialog's description when the dialog opens.
    relate_description(minutes, duration);

    // The file field and its chooser, or the favourites, follow the source; so does the label.
    auto follow_source = [&] {
        // Any selection but 1 counts as File.
        const bool is_file = source->GetSelection() != 1;
        file->Show(is_file);
        browse->Show(is_file);
        radio->Show(!is_file);
        where_label->SetLabel(wx_text(tr(is_file ? "&File:" : "Ra&dio:")));
        dialog.Layout();
    };
    // Runs once before the binding, so the dialog opens with the right controls and label shown.
    follow_source();
    source->Bind(wxEVT_CHOICE, [&](wxCommandEvent&) { follow_source(); });
    browse->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
        const wxString wildcard = "All Supported|*.mp3;*.wav;*.ogg;*.oga;*.flac;*.m4a;*.m4b;*.wma;*.aac;*.opus;*.aiff;*.ape;*.wv;*.mid;*.midi|" +
                                  wx_text(tr("All Files (*.*)")) + "|*";
        wxFileDialog chooser(&dialog, wx_text(tr("Select Audio File")), wxEmptyString, file->GetValue(), wildcard,
                             wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        // The field changes only when a file is chosen; its current text is the chooser's starting
        // file name.
        if (chooser.ShowModal() == wxID_OK) file->SetValue(chooser.GetPath());
    });
    ok->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
        // This caption titles the warnings in both add and edit mode.
        const char* caption = "Add Schedule";
        EventInput e;
        e.name = utf8_text(name->GetValue());
        if (e.name.empty()) {
            warn(&dialog, "Please enter a name.", caption);
            name->SetFocus();
            return;
        }
        e.source_type = source->GetSelection() == 1 ? kRadio : kFile;
        if (e.source_type == kRadio) {
            const int i = radio->GetSelection();
            // Covers an empty favourites list, which has no selection, as well as an index past
            // the list.
            if (i == wxNOT_FOUND || i >= static_cast<int>(favorites.size())) {
                warn(&dialog, "Please select a radio station.", caption);
                radio->SetFocus();
                return;
            }
            e.radio_station_id = favorites[static_cast<size_t>(i)].id;
            // The URL is looked up in a fresh list at save time; if the favourite no longer
            // exists, source_path stays empty.
            for (const RadioFavorite& f : list_radio_favorites())
                if (f.id == e.radio_station_id) e.source_path = f.url;
        } else {
            e.source_path = utf8_text(file->GetValue());
            if (e.source_path.empty()) {
                warn(&dialog, "Please select a file.", caption);
                file->SetFocus();
                return;
            }
        }
        const wxDateTime d = date->GetValue(), t = time->GetValue();
        // wxDateTime months count from 0, so March (2) is stored as 3; seconds stay 0.
        e.when = WallTime{d.GetYear(), static_cast<int>(d.GetMonth()) + 1, d.GetDay(), t.GetHour(), t.GetMinute()};
        e.action = action->GetSelection();
        e.repeat_type = repeat->GetSelection();
        e.enabled = enabled->GetValue();
        e.stop_action = stop->GetSelection();
        // atoi gives 0 for text that is not a number, and save stores negative values as 0.
        e.duration = std::atoi(utf8_text(duration->GetValue()).c_str());
        // A single event in the past would never fire: ask before keeping it.
        if (once_in_the_past(e.repeat_type, e.when, static_cast<std::int64_t>(std::time(nullptr))) &&
            wxMessageBox(wx_text(tr("This time has already passed. Keep it anyway?")), wx_text(tr(caption)),
                         wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION, &dialog) != wxYES) {
            // Answering No leaves the dialog open with focus on the time.
            time->SetFocus();
            return;
        }
        // add_event returns -1 on failure, hence the comparison.
        const bool saved = edit ? update_event(editing->id, e) : add_event(e) >= 0;
        if (saved) {
            dialog.EndModal(wxID_OK);
            return;
        }
        // On failure the error is shown and the dialog stays open for another try.
        wxMessageBox(wx_text(tr(edit ? "Failed to update scheduled event." : "Failed to add scheduled event.")),
                     wx_text(tr(edit ? "Edit Schedule" : "Add Schedule")), wxOK | wxICON_ERROR, &dialog);
    });
    name->SetFocus();
    // Created just before ShowModal and destroyed when the function returns.
    ModalDialogAccess access(&dialog);
    return dialog.ShowModal() == wxID_OK;
}

// ---- the list -----------------------------------------------------------------------------------

struct SchedulerDialog {
    // Controller of the list dialog: show_scheduler_dialog wires its members to the controls, and
    // events mirrors the list rows, so a row index is also an index into events.
    wxDialog* dialog = nullptr;
    wxListBox* list = nullptr;
    std::vector<ScheduledEvent> events;   // row i of the list is events[i]

    // Reloads events and rows from the database and selects the clamped row: after removing the
    // last of three rows, fill(2) selects row 1. An empty list selects nothing.
    void fill(int select) {
        events = list_scheduled_events();
        list->Clear();
        for (const ScheduledEvent& e : events) list->Append(wx_text(e.display));
        const int n = static_cast<int>(events.size());
        if (n > 0) list->SetSelection(std::clamp(select, 0, n - 1));
        describe_list(list, tr("Scheduler"), tr("No schedule selected"));
    }
    // -1 when nothing is selected or the row has no matching event.
    int selected() const {
        const int row = list->GetSelection();
        return row == wxNOT_FOUND || row >= static_cast<int>(events.size()) ? -1 : row;
    }
    void toggle() {
        const int row = selected();
        if (row < 0) return;
        // The stored flag is flipped; on failure nothing is announced or reloaded.
        const bool on = !events[static_cast<size_t>(row)].enabled;
        if (!set_scheduled_event_enabled(events[static_cast<size_t>(row)].id, on)) return;
        say(on ? "Enabled" : "Disabled");
        fill(row);
    }
    void remove() {
        const int row = selected();
        if (row < 0) return;
        if (!delete_scheduled_event(events[static_cast<size_t>(row)].id)) return;
        say("Schedule removed");
        // The same row index then selects the event that followed the removed one.
        fill(row);
    }
    void add() {
        if (!run_event_dialog(dialog, std::nullopt)) return;
        // The previous selection is kept; -1 becomes row 0 through the clamp in fill.
        fill(selected());
        say("Schedule added");
        list->SetFocus();
    }
    void edit() {
        const int row = selected();
        if (row < 0) {
            say("No schedule selected");
            return;
        }
        // The dialog gets a copy of the row's event; the list is reloaded only when the edit was
        // saved.
        if (run_event_dialog(dialog, events[static_cast<size_t>(row)])) {
            fill(row);
            say("Schedule updated");
        }
        // Focus returns to the list whether or not the edit was saved.
        list->SetFocus();
    }
    void on_key(wxKeyEvent& e) {
        // The hook sees keys before the focused control. Enter and Delete act only when the list
        // has focus; otherwise Skip passes them on, so Enter still presses a focused button.
        const bool in_list = wxWindow::FindFocus() == list;
        switch (e.GetKeyCode()) {
            // Escape closes the dialog from any control.
            case WXK_ESCAPE: dialog->EndModal(wxID_CANCEL); return;
            case WXK_RETURN:
            case WXK_NUMPAD_ENTER:
                if (in_list) {
                    toggle();
                    return;
                }
                break;
            case WXK_DELETE:
            case WXK_NUMPAD_DELETE:
                if (in_list) {
                    remove();
                    return;
                }
                break;
            default: break;
        }
        e.Skip();
    }
};

void show_scheduler_dialog() {
    // d and dialog live on the stack; the handlers capture them by reference, which holds because
    // ShowModal returns before this function does.
    SchedulerDialog d;
    wxDialog dialog(main_window(), wxID_ANY, "Scheduler", wxDefaultPosition, wxSize(520, 340), wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    d.dialog = &dialog;
    const char* hint_text = "Scheduled events (Enter = toggle, Delete = remove, Escape = close):";
    auto* hint = new wxStaticText(&dialog, wxID_ANY, hint_text);
    d.list = new wxListBox(&dialog, 871, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE);
    auto* add = new wxButton(&dialog, 872, "&Add...");
    auto* edit = new wxButton(&dialog, 873, "&Edit...");
    auto* close = new wxButton(&dialog, wxID_CANCEL, "Close");
    translate_dialog(&dialog);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(add);
    buttons->Add(edit, 0, wxLEFT, 7);
    buttons->AddStretchSpacer();
    buttons->Add(close);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(hint, 0, wxALL, 7);
    sizer->Add(d.list, 1, wxEXPAND | wxLEFT | wxRIGHT, 7);
    sizer->Add(buttons, 0, wxEXPAND | wxALL, 7);
    dialog.SetSizer(sizer);
    dialog.SetMinSize(wxSize(300, 200));
    name_control(hint, tr(hint_text));
    name_control(d.list, tr("Scheduler"));
    name_control(add, tr("&Add..."));
    name_control(edit, tr("&Edit..."));
    name_control(close, tr("Close"));
    // The dialog opens on the first event.
    d.fill(0);
    d.list->Bind(wxEVT_LISTBOX_DCLICK, [&d](wxCommandEvent&) { d.toggle(); });
    dialog.Bind(wxEVT_CHAR_HOOK, [&d](wxKeyEvent& e) { d.on_key(e); });
    add->Bind(wxEVT_BUTTON, [&d](wxCommandEvent&) { d.add(); });
    edit->Bind(wxEVT_BUTTON, [&d](wxCommandEvent&) { d.edit(); });
    close->Bind(wxEVT_BUTTON, [&dialog](wxCommandEvent&) { dialog.EndModal(wxID_CANCEL); });
    d.list->SetFocus();
    // Focus is set again once pending events have been handled, after the dialog is shown.
    dialog.CallAfter([&d] { d.list->SetFocus(); });
    ModalDialogAccess access(&dialog, tr(hint_text));
    dialog.ShowModal();
}

}  // namespace

// Installs the list dialog as the callback that scheduler_command runs.
void install_scheduler_dialogs() { scheduler_dialogs().scheduler = show_scheduler_dialog; }

}  // namespace tl::scheduler
