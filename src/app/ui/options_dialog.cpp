// The Options dialog: a notebook of thirteen pages (Ctrl+Tab, Ctrl+PageDown and their Shift and
// PageUp partners change page), every control named for the screen reader after its label. The
// values go in and out through OptionsValues (app/options.h); OK applies them, Cancel and Escape
// store nothing but what the immediate buttons did.
#include "app/ui/options_dialog.h"
#include "app/hotkeys.h"
#include "app/ui/hotkey_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/stdpaths.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/ui/main_frame.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/ui/dialogs.h"
#include "base/ui/windows.h"
#include "i18n/strings.h"
#include "platform/system_info.h"
#include "platform/ui/accessibility.h"
#include "engine/engine.h"
#include "playback/media.h"
#include "playback/transport.h"
#include "speech/speech.h"

namespace tl {
namespace {

// This converts the whole string by its size, so it is not cut at a NUL byte as the c_str() form
// in the other files would be.
wxString wx_text(const std::string& utf8) { return wxString::FromUTF8(utf8.data(), utf8.size()); }
// When the conversion gives no buffer, the result is an empty string rather than a construction
// from a null pointer.
std::string utf8(const wxString& s) {
    wxScopedCharBuffer buf = s.utf8_str();
    return buf.data() ? std::string(buf.data(), buf.length()) : std::string();
}

// The file-name part of a path: after the last "/" or "\".
std::string file_name_part(const std::string& path) {
    // Both separators are looked for, so Windows and POSIX paths both work. For example,
    // "C:\ir\hall.wav" gives "hall.wav", a path with no separator comes back whole, and a trailing
    // separator gives an empty string.
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// A number field's own check. What was typed is checked when the keyboard leaves the field and when OK is
// pressed, before the field would correct it silently: an entry outside its range (or not a
// whole number) is said and shown with the range, and the field gets back the value it had,
// and the focus. A stored value outside the range that the user did not touch stays as shown.
// GUI thread.
struct NumberGuard {
    // The field that is watched. The label names it in the message that is spoken and shown.
    wxSpinCtrl* spin = nullptr;
    std::string label;
    // The range the entry must keep. The spin control's own range can be wider, because number()
    // widens it to show a stored value.
    int lo = 0, hi = 0;
    int good = 0;            // the value when the field took the focus
    // While this is set, the focus handler does not overwrite good, and OK does not check the
    // field again.
    bool telling = false;    // a refusal is on its way to the user
};

// The guards are held by shared_ptr because the focus handler and the queued message lambda each
// keep their own reference. The list is cleared before the dialog is built and after it closes.
std::vector<std::shared_ptr<NumberGuard>>& number_guards() {
    static std::vector<std::shared_ptr<NumberGuard>> guards;   // of the open dialog
    return guards;
}

// This returns true when the entry is refused. Text equal to good after trimming is never refused,
// which keeps an untouched stored value that lies outside lo..hi. Otherwise number_field_problem
// gives a message, or an empty string when the entry is acceptable.
bool refuse_if_bad(const std::shared_ptr<NumberGuard>& g) {
    const std::string text = utf8(g->spin->GetTextValue());
    if (trim(text) == std::to_string(g->good)) return false;
    const std::string problem = number_field_problem(g->label, text, g->lo, g->hi);
    if (problem.empty()) return false;
    // The field goes back to good before the message is queued, so it already holds an acceptable
    // value while the message box is up.
    g->spin->SetValue(g->good);
    g->telling = true;
    // After the focus has settled; dropped with the field should the dialog close first.
    g->spin->CallAfter([g, problem] {
        // The problem is both spoken and shown in a box, and the focus then returns to the field.
        speak(problem, true);
        wxMessageBox(wx_text(problem), wx_text(tr("Options")), wxOK | wxICON_WARNING, wxGetTopLevelParent(g->spin));
        // This is cleared before SetFocus so that the focus handler records good again when the
        // field takes the focus back.
        g->telling = false;
        g->spin->SetFocus();
    });
    return true;
}

void guard_number(wxSpinCtrl* spin, const std::string& label, int lo, int hi) {
    auto g = std::make_shared<NumberGuard>();
    g->spin = spin;
    g->label = label;
    g->lo = lo;
    g->hi = hi;
    // good starts as the value the field was built with, so a field that never took the focus is
    // judged against its loaded value.
    g->good = spin->GetValue();
    // Registering the guard lets OK and the dialog's char hook find the field.
    number_guards().push_back(g);
    spin->Bind(wxEVT_SET_FOCUS, [g](wxFocusEvent& e) {
        // Each time the field takes the focus, its current value becomes the fallback, so an
        // accepted edit becomes the new good value.
        if (!g->telling) g->good = g->spin->GetValue();
        e.Skip();
    });
}

// The guard of the field with the focus, if it is a number field.
std::shared_ptr<NumberGuard> focused_guard() {
    // This matches the window with the focus against each guarded spin control by pointer. When no
    // guard matches, it returns nullptr.
    wxWindow* focus = wxWindow::FindFocus();
    for (const auto& g : number_guards())
        if (g->spin == focus) return g;
    return nullptr;
}

// OK: nothing is stored while a number field holds an entry it refuses.
bool numbers_refused() {
    bool refused = false;
    // refused is placed last so that an earlier refusal does not skip checking the later fields.
    // Each bad field is reset and gets its own message. A field already telling counts as refused
    // without being checked again.
    for (const auto& g : number_guards()) refused = g->telling || refuse_if_bad(g) || refused;
    return refused;
}

// One page under construction: a panel with a vertical sizer; every helper adds a labelled
// control, names it for the screen reader and returns it.
struct Page {
    wxPanel* panel;
    wxBoxSizer* sizer;

    // The page is added to the notebook at construction, so pages appear in the order the build
    // functions run.
    Page(wxNotebook* book, const char* title) {
        panel = new wxPanel(book);
        sizer = new wxBoxSizer(wxVERTICAL);
        panel->SetSizer(sizer);
        book->AddPage(panel, wx_text(tr(title)));
    }

    void note(const char* key) {
        auto* text = new wxStaticText(panel, wxID_ANY, wx_text(tr(key)));
        sizer->Add(text, 0, wxALL, 4);
    }

    // The label is translated once and used both as the box's text and as its screen-reader name.
    wxCheckBox* check(const char* key, bool value) {
        const std::string label = tr(key);
        auto* box = new wxCheckBox(panel, wxID_ANY, wx_text(label));
        box->SetValue(value);
        name_control(box, label);
        sizer->Add(box, 0, wxALL, 3);
        return box;
    }

    // A caption and the control after it on one row.
    void row(const std::string& label, wxWindow* control, wxWindow* extra = nullptr) {
        auto* line = new wxBoxSizer(wxHORIZONTAL);
        auto* caption = new wxStaticText(panel, wxID_ANY, wx_text(label));
        // The caption comes before its control in the tab order's parent list.
        caption->MoveBeforeInTabOrder(control);
        line->Add(caption, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
        line->Add(control, 1, wxALIGN_CENTER_VERTICAL);
        // The control gets stretch 1 and the extra widget (a Browse or "..." button) keeps its own
        // width at the right.
        if (extra) line->Add(extra, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 6);
        sizer->Add(line, 0, wxEXPAND | wxALL, 3);
        name_control(control, label);
    }

    wxChoice* choice(const char* key, const std::vector<std::string>& items, int selected) {
        auto* box = new wxChoice(panel, wxID_ANY);
        for (const std::string& item : items) box->Append(wx_text(item));
        // An index outside the items leaves the box with no selection, for example -1 from
        // build_playback when no device matches.
        if (selected >= 0 && selected < static_cast<int>(items.size())) box->SetSelection(selected);
        row(tr(key), box);
        return box;
    }

    // A number field limited to lo..hi, widened to hold a stored value outside it, so that
    // showing the value does not change it (OK's own check then keeps the old setting).
    wxSpinCtrl* number(const std::string& label, int value, int lo, int hi) {
        // For example, a stored 20000 with lo..hi of 100..5000 gives a control range of 100..20000
        // that still shows 20000, while the guard keeps checking against 100..5000.
        auto* spin = new wxSpinCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                    wxSP_ARROW_KEYS, std::min(lo, value), std::max(hi, value), value);
        row(label, spin);
        guard_number(spin, label, lo, hi);
        return spin;
    }

    // The typed length is capped at 511 characters unless the caller passes another max.
    wxTextCtrl* text(const char* key, const std::string& value, long style = 0, unsigned long max = 511) {
        auto* edit = new wxTextCtrl(panel, wxID_ANY, wx_text(value), wxDefaultPosition, wxSize(260, -1), style);
        edit->SetMaxLength(max);
        row(tr(key), edit);
        return edit;
    }

    // A path field with its "&Browse..." button.
    wxTextCtrl* path(const char* key, const std::string& value, std::function<std::string(wxWindow*, const std::string&)> browse) {
        auto* edit = new wxTextCtrl(panel, wxID_ANY, wx_text(value), wxDefaultPosition, wxSize(260, -1));
        edit->SetMaxLength(511);
        const std::string browse_label = tr("&Browse...");
        auto* button = new wxButton(panel, wxID_ANY, wx_text(browse_label));
        name_control(button, browse_label);
        row(tr(key), edit, button);
        // The browse callback gets the panel as the owner and the field's current text as the
        // starting point. An empty result (a cancelled chooser) leaves the field as it was.
        button->Bind(wxEVT_BUTTON, [this, edit, browse](wxCommandEvent&) {
            std::string chosen = browse(panel, utf8(edit->GetValue()));
            if (!chosen.empty()) edit->SetValue(wx_text(chosen));
            // The focus returns to the edit field whether or not a path was chosen.
            edit->SetFocus();
        });
        return edit;
    }
};

// A combo of numbers, extra stored value included.
struct NumberBox {
    // choice.values lists the numbers in item order, and choice.selected is the item of the stored
    // value, both from number_choice.
    wxChoice* box = nullptr;
    NumberChoice choice;
    int value() const {
        int i = box->GetSelection();
        // With no selection, the value at choice.selected is returned, so an unread box gives back
        // what was stored.
        return i >= 0 && i < static_cast<int>(choice.values.size()) ? choice.values[static_cast<size_t>(i)]
                                                                   : choice.values[static_cast<size_t>(choice.selected)];
    }
};

NumberBox number_box(Page& page, const char* key, const std::vector<int>& fixed, int stored,
                     const std::function<std::string(int)>& text) {
    NumberBox n;
    n.choice = number_choice(fixed, stored);
    std::vector<std::string> items;
    // Each value is turned into item text by the caller's formatter, for example ms_text or a "%d
    // kbps" format.
    for (int v : n.choice.values) items.push_back(text(v));
    n.box = page.choice(key, items, n.choice.selected);
    return n;
}

// For example, 250 gives "250 ms".
std::string ms_text(int v) { return format("%d ms", v); }

std::string choose_folder(wxWindow* owner, const char* title_key, const std::string& start) {
    wxDirDialog dialog(owner, wx_text(tr(title_key)), wx_text(start), wxDD_DEFAULT_STYLE);
    // An empty string means the chooser was cancelled, and callers treat it as no change.
    return dialog.ShowModal() == wxID_OK ? utf8(dialog.GetPath()) : std::string();
}

std::string choose_file(wxWindow* owner, const char* title_key, const char* filter, const std::string& start) {
    wxFileDialog dialog(owner, wx_text(tr(title_key)), wxEmptyString, wx_text(start), filter,
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    return dialog.ShowModal() == wxID_OK ? utf8(dialog.GetPath()) : std::string();
}

// The dialog's controls, by page.
struct Controls {
    // Playback
    wxChoice* device = nullptr;
    // This list and device_names run parallel to the device choice's items, and read_controls
    // reads both at the selected index.
    std::vector<int> device_indexes;     // per item: the engine index (-1 = the one in use)
    std::vector<std::string> device_names;
    wxCheckBox *amplify, *remember_state, *bring_to_front, *load_folder, *minimize_to_tray, *show_title,
        *auto_advance, *follow, *updates, *multiple, *file_types;
    NumberBox remember_minutes, volume_step;
    wxSpinCtrl* rewind;
    wxChoice* language;
    std::vector<std::string> language_codes;
    // Recording
    wxTextCtrl *rec_path, *rec_template;
    wxChoice* rec_format;
    NumberBox rec_bitrate;
    // Downloads
    wxTextCtrl* downloads_path;
    wxCheckBox* organize;
    // Speech
    wxCheckBox *speak_track, *speak_volume, *speak_effect;
    wxCheckBox* speak_system_voice = nullptr;   // Windows only
    wxSpinCtrl* sleep_fade;
    wxCheckBox* speed_time;
    wxChoice* loudness;
    wxSpinCtrl* loudness_target;
    // Movement
    std::array<wxCheckBox*, kSeekUnitCount> seek{};
    wxCheckBox* chapter;
    // Global hotkeys
    wxCheckBox* hotkeys_enabled;
    wxListBox* hotkey_list;
    // Effects
    std::array<wxCheckBox*, 4> cycle{};
    wxChoice *rate_step, *reverb;
    std::array<wxCheckBox*, kDspEffectCount> dsp{};
    wxTextCtrl* ir_name;
    // Advanced
    NumberBox buffer, update_period;
    wxChoice* tempo_algorithm;
    wxSpinCtrl* highest_tempo;
    wxCheckBox* remember_speed;
    wxCheckBox* skip_silence;
    wxSpinCtrl* skip_silence_ms;
    wxSpinCtrl *eq_bass, *eq_mid, *eq_treble;
    wxCheckBox *legacy_volume, *batch_delay;
    // YouTube
    wxTextCtrl* api_key;
    // SoundTouch, Speedy, Signalsmith, MIDI
    wxCheckBox *anti_alias, *quick, *prevent_click;
    NumberBox aa_length;
    wxChoice* interpolation;
    wxSpinCtrl *sequence, *seek_window, *overlap;
    wxCheckBox* nonlinear;
    wxChoice* preset;
    wxSpinCtrl* tonality;
    wxTextCtrl* sound_font;
    wxSpinCtrl* max_voices;
    wxCheckBox* sinc;
};

// The list is rebuilt from the hooks after every add, edit or remove. A missing lines hook leaves
// it empty. When it is not empty, the first row is selected.
void fill_hotkey_list(Controls& c) {
    c.hotkey_list->Clear();
    const HotkeyPage& h = options_hooks().hotkeys;
    if (h.lines)
        for (const std::string& line : h.lines()) c.hotkey_list->Append(wx_text(line));
    if (c.hotkey_list->GetCount() > 0) c.hotkey_list->SetSelection(0);
    describe_list(c.hotkey_list, tr("Global Hotkeys"), tr("(Empty)"));
}

void build_playback(wxNotebook* book, Controls& c, const OptionsValues& v) {
    Page p(book, "Playback");
    // The enabled output devices; the one in use (or the engine's default while the system
    // default is in use) is selected and carries the index in use, so that leaving it alone
    // changes nothing.
    std::vector<std::string> names;
    int selected = -1;
    engine::DeviceInfo info;
    // Devices are asked for from index 1 upward, stopping at the first index device_info rejects
    // or at 99. Disabled devices are skipped without ending the loop.
    for (int i = 1; i < 100 && engine::device_info(i, info); ++i) {
        if (!info.enabled) continue;
        // When the stored index is -1 (the system default), the device the engine reports as
        // default counts as in use. Only the first device that matches is selected.
        const bool in_use = i == v.device_index || (v.device_index == -1 && info.is_default);
        if (in_use && selected < 0) selected = static_cast<int>(names.size());
        names.push_back(info.name);
        // The entry in use keeps the stored index and name, so an untouched choice gives back
        // exactly what was loaded. For example, a stored -1 with device 2 as the default makes
        // item 2 carry -1, not 2.
        c.device_indexes.push_back(in_use ? v.device_index : i);
        c.device_names.push_back(in_use ? v.device_name : info.name);
    }
    c.device = p.choice("&Output device:", names, selected);
    c.amplify = p.check("&Allow volume above 100%", v.allow_amplify);
    c.remember_state = p.check("&Remember playback state on exit", v.remember_state);
    // A value of 0 minutes is shown as "Off".
    c.remember_minutes = number_box(p, "Remember p&osition if longer than:", remember_minutes_items(),
                                    v.remember_pos_minutes, [](int m) {
                                        return m == 0 ? tr("Off") : tr(format("%d minutes", m));
                                    });
    c.remember_speed = p.check("Remember &speed per file", v.remember_speed);
    c.skip_silence = p.check("Skip s&ilence", v.skip_silence);
    c.skip_silence_ms = p.number(tr("Longest silence &kept (ms):"), v.skip_silence_ms, 100, 5000);
    c.bring_to_front = p.check("&Bring window to front when opening files", v.bring_to_front);
    c.load_folder = p.check("&Load all files in folder when opening single file", v.load_folder);
    c.minimize_to_tray = p.check("&Minimize to system tray", v.minimize_to_tray);
    c.show_title = p.check("Show &track name in window title", v.show_title_in_window);
    c.auto_advance = p.check("Auto-ad&vance to next playlist item", v.auto_advance);
    c.follow = p.check("&Follow playback in playlist dialog", v.playlist_follow);
    c.updates = p.check("Check for &updates on startup", v.check_for_updates);
    c.multiple = p.check("Allow &multiple instances", v.allow_multiple_instances);
    c.file_types = p.check("Register all supported &file types", v.register_file_types);
    c.rewind = p.number(tr("Re&wind on pause (ms):"), v.rewind_on_pause_ms, 0, 10000);
    c.volume_step = number_box(p, "Volu&me step:", volume_step_items(), v.volume_step_percent,
                               [](int pct) { return format("%d%%", pct); });
    std::vector<std::string> languages = {"English", "Français"};
    c.language_codes = {"en", "fr"};
    int lang = v.language == "fr" ? 1 : 0;
    // The list is fixed at English and French. Any other stored code is appended as a third item
    // that shows the raw code, so OK keeps it unless another language is picked.
    if (v.language != "en" && v.language != "fr") {   // another stored code stays until chosen otherwise
        languages.push_back(v.language);
        c.language_codes.push_back(v.language);
        lang = 2;
    }
    c.language = p.choice("Lan&guage:", languages, lang);
}

void build_recording(wxNotebook* book, Controls& c, const OptionsValues& v) {
    Page p(book, "Recording");
    p.note("Record audio output to file. Press R to toggle recording.");
    c.rec_path = p.path("&Output folder:", v.recording_path, [](wxWindow* owner, const std::string& start) {
        return choose_folder(owner, "Select recording output folder", start);
    });
    c.rec_template = p.text("Filename &template:", v.recording_template);
    p.note("(Uses strftime format: %Y=year, %m=month, %d=day, %H=hour, %M=min, %S=sec)");
    // The item order must match the stored format numbers, because the selection index is stored
    // as recording_format.
    c.rec_format = p.choice("&Format:", {tr("WAV (lossless)"), "MP3", "OGG Vorbis", tr("FLAC (lossless)")},
                            v.recording_format);
    c.rec_bitrate = number_box(p, "&Bitrate:", bitrate_items(), v.recording_bitrate,
                               [](int kbps) { return format("%d kbps", kbps); });
    p.note("(Bitrate only applies to MP3 and OGG formats)");
    // Whether the bitrate box is enabled is set from the format now and again on each format
    // change. The rule itself is bitrate_enabled's.
    c.rec_bitrate.box->Enable(bitrate_enabled(v.recording_format));
    // c is captured by reference. Controls lives in show_options_dialog for the whole ShowModal
    // run.
    c.rec_format->Bind(wxEVT_CHOICE, [&c](wxCommandEvent&) {
        c.rec_bitrate.box->Enable(bitrate_enabled(c.rec_format->GetSelection()));
    });
}

void build_downloads(wxNotebook* book, Controls& c, const OptionsValues& v) {
    Page p(book, "Downloads");
    p.note("Configure podcast episode download settings.");
    c.downloads_path = p.path("&Downloads folder:", v.downloads_path, [](wxWindow* owner, const std::string& start) {
        return choose_folder(owner, "Select downloads folder", start);
    });
    c.organize = p.check("&Organize downloads into folders by feed title", v.organize_by_feed);
}

void build_speech(wxNotebook* book, Controls& c, const OptionsValues& v) {
    Page p(book, "Speech");
    p.note("Configure speech feedback for various events.");
    c.speak_track = p.check("&Announce track changes", v.speak_track_change);
    c.speak_volume = p.check("Speak &volume when adjusted", v.speak_volume);
    c.speak_effect = p.check("Speak &effect value when adjusted", v.speak_effect);
    // Linux always has its speech service behind the screen readers; Windows speaks with its own
    // voice only when the user asks for it.
    if (windows_system())
        c.speak_system_voice = p.check("Speak with &Windows' voice when no screen reader runs", v.speak_system_voice);
    c.speed_time = p.check("Tell the time left at the playing &speed", v.speed_time);
    // The allowed range is 0 to 60 seconds. Entries outside it are refused by the field's guard,
    // not clamped.
    c.sleep_fade = p.number(tr("Sleep timer fade-&out (seconds):"), v.sleep_fade_seconds, 0, 60);
    c.loudness = p.choice("&Loudness:", {tr("Off"), tr("Track"), tr("Album"), tr("Automatic")}, v.loudness);
    c.loudness_target = p.number(tr("Loudness tar&get (LUFS):"), v.loudness_target, -30, -5);
}

void build_movement(wxNotebook* book, Controls& c, const OptionsValues& v) {
    Page p(book, "Movement");
    p.note("Seek amounts (use , and . to cycle):");
    // This array must have kSeekUnitCount entries in unit order, because entry i pairs with
    // v.seek_units[i] here and in read_controls.
    static const char* const kLabels[kSeekUnitCount] = {
        "&1 second", "&5 seconds", "1&0 seconds", "&30 seconds", "1 &minute", "5 m&inutes",
        "10 min&utes", "3&0 minutes", "1 &hour", "1 &track", "5 t&racks", "10 trac&ks"};
    for (int i = 0; i < kSeekUnitCount; ++i) c.seek[static_cast<size_t>(i)] = p.check(kLabels[i], v.seek_units[static_cast<size_t>(i)]);
    c.chapter = p.check("1 c&hapter (if available)", v.chapter_seek);
}

// This page takes no OptionsValues. It reads and changes the hotkey list through the hooks at
// once, outside OK and Cancel.
void build_hotkeys(wxNotebook* book, Controls& c) {
    Page p(book, "Global Hotkeys");
    const HotkeyPage& h = options_hooks().hotkeys;
    // Without an enabled hook, the box starts unchecked.
    c.hotkeys_enabled = p.check("&Enable global hotkeys", h.enabled ? h.enabled() : false);
    c.hotkey_list = new wxListBox(p.panel, wxID_ANY, wxDefaultPosition, wxSize(-1, 160), 0, nullptr, wxLB_SINGLE);
    name_control(c.hotkey_list, tr("Global Hotkeys"));
    p.sizer->Add(c.hotkey_list, 1, wxEXPAND | wxALL, 3);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto button = [&](const char* key) {
        const std::string label = tr(key);
        auto* b = new wxButton(p.panel, wxID_ANY, wx_text(label));
        name_control(b, label);
        buttons->Add(b, 0, wxRIGHT, 6);
        return b;
    };
    wxButton* add = button("&Add...");
    wxButton* edit = button("&Edit...");
    wxButton* remove = button("&Remove");
    p.sizer->Add(buttons, 0, wxALL, 3);
    fill_hotkey_list(c);

    // Each toggle is passed on immediately, not on OK.
    c.hotkeys_enabled->Bind(wxEVT_CHECKBOX, [&c](wxCommandEvent&) {
        const HotkeyPage& hk = options_hooks().hotkeys;
        if (hk.set_enabled) hk.set_enabled(c.hotkeys_enabled->GetValue());
    });
    add->Bind(wxEVT_BUTTON, [&c](wxCommandEvent&) {
        const HotkeyPage& hk = options_hooks().hotkeys;
        // A missing hook is announced by speech, and the list is left alone.
        if (!hk.add) return speak(tr("Not available yet"), true);
        hk.add();
        fill_hotkey_list(c);
    });
    edit->Bind(wxEVT_BUTTON, [&c](wxCommandEvent&) {
        const HotkeyPage& hk = options_hooks().hotkeys;
        // The selection is read before the hook runs, because fill_hotkey_list resets it to the
        // first row.
        int row = c.hotkey_list->GetSelection();
        if (!hk.edit) return speak(tr("Not available yet"), true);
        if (row == wxNOT_FOUND) return;
        hk.edit(row);
        fill_hotkey_list(c);
        // The edited row is selected again if it still exists after the refill.
        if (row < static_cast<int>(c.hotkey_list->GetCount())) c.hotkey_list->SetSelection(row);
    });
    remove->Bind(wxEVT_BUTTON, [&c](wxCommandEvent&) {
        const HotkeyPage& hk = options_hooks().hotkeys;
        int row = c.hotkey_list->GetSelection();
        if (!hk.remove) return speak(tr("Not available yet"), true);
        if (row == wxNOT_FOUND) return;
        hk.remove(row);
        fill_hotkey_list(c);
        const int count = static_cast<int>(c.hotkey_list->GetCount());
        // The selection stays at the removed position, clamped to the new last row. For example,
        // removing row 2 of 3 leaves 2 rows and selects row 1.
        if (count > 0) c.hotkey_list->SetSelection(std::min(row, count - 1));
    });
}

void build_effects(wxNotebook* book, Controls& c, const OptionsValues& v) {
    Page p(book, "Effects");
    p.note("Stream effects ([ ] to cycle, Up/Down to adjust):");
    c.cycle[0] = p.check("&Volume (0-400%)", v.in_cycle[0]);
    c.cycle[1] = p.check("&Pitch (-12 to +12 semitones)", v.in_cycle[1]);
    c.cycle[2] = p.check("&Tempo (-50% to +100%)", v.in_cycle[2]);
    c.cycle[3] = p.check("Playback &Rate (0.5x - 2x)", v.in_cycle[3]);
    c.rate_step = p.choice("Step:", {"0.01x", tr("Semitone")}, v.rate_step_mode);
    p.note("DSP effects (enable to add their parameters to cycle list):");
    c.reverb = p.choice("Re&verb:", {tr("Off"), tr("Freeverb (Musical)"), tr("DX8 (DirectX)"), tr("I3DL2 (Environmental)")},
                        v.reverb_algorithm);
    // Entry 0 is null and the loops start at 1, so effect 0 gets no check box. Entry i pairs with
    // v.dsp_enabled[i].
    static const char* const kDsp[kDspEffectCount] = {
        nullptr, "&Echo", "E&Q (Bass/Mid/Treble)", "&Compressor", "&Stereo Width (0-200%)",
        "Ce&nter Cancel (-100 to +100%)", "Co&nvolution Reverb", "&3D Audio (HRTF/Binaural)"};
    for (int i = 1; i < kDspEffectCount; ++i) c.dsp[static_cast<size_t>(i)] = p.check(kDsp[i], v.dsp_enabled[static_cast<size_t>(i)]);
    // The field shows only the file part of the impulse response currently in settings, read from
    // settings() directly and not from OptionsValues.
    c.ir_name = new wxTextCtrl(p.panel, wxID_ANY, wx_text(file_name_part(settings().dsp.convolution_ir)), wxDefaultPosition,
                               wxSize(220, -1), wxTE_READONLY);
    auto* choose = new wxButton(p.panel, wxID_ANY, "...", wxDefaultPosition, wxSize(40, -1));
    name_control(choose, tr("Select Impulse Response file"));
    p.row(tr("IR File:"), c.ir_name, choose);
    wxTextCtrl* ir_name = c.ir_name;
    // Only the text field and the panel are captured, not Page or Controls.
    choose->Bind(wxEVT_BUTTON, [ir_name, panel = p.panel](wxCommandEvent&) {
        std::string chosen = choose_file(panel, "Select Impulse Response file",
                                         "IR Files (*.wav;*.flac;*.ogg;*.mp3)|*.wav;*.flac;*.ogg;*.mp3", {});
        if (chosen.empty()) return;
        // Acts at once, whatever the dialog ends with.
        settings().dsp.convolution_ir = chosen;
        // The field shows the new file name after settings have already changed.
        ir_name->SetValue(wx_text(file_name_part(chosen)));
        ir_name->SetFocus();
    });
}

void build_advanced(wxNotebook* book, Controls& c, const OptionsValues& v) {
    Page p(book, "Advanced");
    p.note("Audio buffer settings (changes apply on next file load):");
    // Both boxes show their values through ms_text.
    c.buffer = number_box(p, "&Buffer size:", buffer_size_items(), v.buffer_size_ms, ms_text);
    c.update_period = number_box(p, "&Update period:", update_period_items(), v.update_period_ms, ms_text);
    p.note("Lower values reduce latency but may cause audio glitches.");
    c.tempo_algorithm = p.choice("Tempo/pitch &algorithm (changes apply on next file load):",
                                 {tr("SoundTouch - Fast, good for speech"), tr("Speedy (Google) - Nonlinear speech speedup"),
                                  tr("Signalsmith Stretch - High quality time/pitch")},
                                 v.tempo_algorithm);
    c.highest_tempo = p.number(tr("&Highest tempo with Speedy and Signalsmith (%):"), v.highest_tempo, 200, 400);
    p.note("EQ frequencies (Hz) - changes apply on next EQ enable:");
    // The stored frequencies are doubles, rounded here for the whole-number fields. read_controls
    // keeps the fraction when a field is left alone.
    c.eq_bass = p.number(tr("Bass (20-500):"), static_cast<int>(std::lround(v.eq_bass_freq)), 20, 500);
    c.eq_mid = p.number(tr("Mid (200-5k):"), static_cast<int>(std::lround(v.eq_mid_freq)), 200, 5000);
    c.eq_treble = p.number(tr("Treble (2k-20k):"), static_cast<int>(std::lround(v.eq_treble_freq)), 2000, 20000);
    c.legacy_volume = p.check("&Legacy volume (faster, but affects recordings)", v.legacy_volume);
    c.batch_delay = p.check("Disable &batch delay (only catches one file at a time)", v.disable_batch_delay);
    const std::string reset_label = tr("Reset station/podcast &order to alphabetical");
    auto* reset = new wxButton(p.panel, wxID_ANY, wx_text(reset_label));
    name_control(reset, reset_label);
    p.sizer->Add(reset, 0, wxALL, 3);
    // The order is reset immediately when the button is pressed, whatever the dialog ends with.
    reset->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { reset_library_order(); });
}

void build_youtube(wxNotebook* book, Controls& c, const OptionsValues& v) {
    Page p(book, "YouTube");
    // The key's characters are hidden as they are typed, and the length is capped at 511.
    c.api_key = p.text("YouTube Data &API key (optional, enables search):", v.api_key, wxTE_PASSWORD, 511);
    p.note("Get an API key from: console.cloud.google.com");
    p.note("Without API key, yt-dlp will be used for search (slower).");
}

void build_soundtouch(wxNotebook* book, Controls& c, const OptionsValues& v) {
    Page p(book, "SoundTouch");
    p.note("SoundTouch settings (changes apply on next file load):");
    c.anti_alias = p.check("&Anti-alias filter", v.anti_alias_filter);
    c.aa_length = number_box(p, "AA filter &length:", aa_length_items(), v.aa_filter_length,
                             [](int n) { return std::to_string(n); });
    c.quick = p.check("&Quick algorithm (lower quality, less CPU)", v.quick_algorithm);
    c.prevent_click = p.check("&Prevent click (reduces artifacts)", v.prevent_click);
    c.interpolation = p.choice("&Interpolation:", {tr("Linear"), tr("Cubic"), tr("Shannon")}, v.interpolation);
    c.sequence = p.number(tr("&Sequence (ms):"), v.sequence_ms, 0, 200);
    c.seek_window = p.number(tr("See&k window:"), v.seek_window_ms, 0, 100);
    c.overlap = p.number(tr("&Overlap:"), v.overlap_ms, 0, 50);
    p.note("(0 = automatic for Sequence/Seek window)");
}

void build_speedy(wxNotebook* book, Controls& c, const OptionsValues& v) {
    Page p(book, "Speedy");
    p.note("Google Speedy algorithm settings:");
    p.note("Speedy uses nonlinear speedup optimized for speech.");
    p.note("It compresses vowels more than consonants for clarity.");
    c.nonlinear = p.check("&Enable nonlinear speedup (recommended for speech)", v.nonlinear_speedup);
}

void build_signalsmith(wxNotebook* book, Controls& c, const OptionsValues& v) {
    Page p(book, "Signalsmith");
    p.note("Signalsmith Stretch settings (changes apply on next file load):");
    c.preset = p.choice("&Quality preset:", {tr("Default (higher quality)"), tr("Cheaper (lower CPU)")}, v.signalsmith_preset);
    c.tonality = p.number(tr("&Tonality limit (Hz, 0 = auto):"), v.tonality_limit, 0, 20000);
    p.note("Higher tonality limits preserve more harmonics during pitch shift.");
    p.note("Use 0 for automatic, or 4000-8000 for speech, 8000-16000 for music.");
}

void build_midi(wxNotebook* book, Controls& c, const OptionsValues& v) {
    Page p(book, "MIDI");
    p.note("MIDI playback settings (FluidSynth):");
    c.sound_font = p.path("&SoundFont (.sf2/.sf3):", v.sound_font, [](wxWindow* owner, const std::string& start) {
        return choose_file(owner, "Select SoundFont file", "SoundFont Files (*.sf2;*.sf3;*.sfz)|*.sf2;*.sf3;*.sfz", start);
    });
    // Entries outside 1 to 1000 are refused by the guard.
    c.max_voices = p.number(tr("Ma&x voices (polyphony):"), v.max_voices, 1, 1000);
    p.note("(1-1000, default 128)");
    c.sinc = p.check("Use s&inc interpolation (higher quality, more CPU)", v.sinc_interp);
}

// The controls back into the values they were loaded from.
OptionsValues read_controls(const Controls& c, OptionsValues v) {
    // The device is only written back for a valid selection. With no selection, the loaded index
    // and name stay.
    const int dev = c.device->GetSelection();
    if (dev >= 0 && dev < static_cast<int>(c.device_indexes.size())) {
        v.device_index = c.device_indexes[static_cast<size_t>(dev)];
        v.device_name = c.device_names[static_cast<size_t>(dev)];
    }
    v.allow_amplify = c.amplify->GetValue();
    v.remember_state = c.remember_state->GetValue();
    v.remember_pos_minutes = c.remember_minutes.value();
    v.bring_to_front = c.bring_to_front->GetValue();
    v.load_folder = c.load_folder->GetValue();
    v.minimize_to_tray = c.minimize_to_tray->GetValue();
    v.show_title_in_window = c.show_title->GetValue();
    v.auto_advance = c.auto_advance->GetValue();
    v.playlist_follow = c.follow->GetValue();
    v.check_for_updates = c.updates->GetValue();
    v.allow_multiple_instances = c.multiple->GetValue();
    v.register_file_types = c.file_types->GetValue();
    v.rewind_on_pause_ms = c.rewind->GetValue();
    v.volume_step_percent = c.volume_step.value();
    const int lang = c.language->GetSelection();
    // A language is only taken from a valid selection, so no selection keeps the loaded code.
    if (lang >= 0 && lang < static_cast<int>(c.language_codes.size())) v.language = c.language_codes[static_cast<size_t>(lang)];

    v.recording_path = utf8(c.rec_path->GetValue());
    v.recording_template = utf8(c.rec_template->GetValue());
    v.recording_format = c.rec_format->GetSelection();
    v.recording_bitrate = c.rec_bitrate.value();
    v.downloads_path = utf8(c.downloads_path->GetValue());
    v.organize_by_feed = c.organize->GetValue();
    v.speak_track_change = c.speak_track->GetValue();
    v.speak_volume = c.speak_volume->GetValue();
    // The check box exists only on Windows. Elsewhere the loaded value is kept.
    if (c.speak_system_voice) v.speak_system_voice = c.speak_system_voice->GetValue();
    v.speak_effect = c.speak_effect->GetValue();
    v.speed_time = c.speed_time->GetValue();
    v.sleep_fade_seconds = c.sleep_fade->GetValue();
    // With no selection, the loaded loudness mode is kept.
    v.loudness = c.loudness->GetSelection() >= 0 ? c.loudness->GetSelection() : v.loudness;
    v.loudness_target = c.loudness_target->GetValue();
    for (int i = 0; i < kSeekUnitCount; ++i) v.seek_units[static_cast<size_t>(i)] = c.seek[static_cast<size_t>(i)]->GetValue();
    v.chapter_seek = c.chapter->GetValue();

    for (size_t i = 0; i < 4; ++i) v.in_cycle[i] = c.cycle[i]->GetValue();
    v.rate_step_mode = c.rate_step->GetSelection();
    v.reverb_algorithm = c.reverb->GetSelection();
    for (int i = 1; i < kDspEffectCount; ++i) v.dsp_enabled[static_cast<size_t>(i)] = c.dsp[static_cast<size_t>(i)]->GetValue();

    v.buffer_size_ms = c.buffer.value();
    v.update_period_ms = c.update_period.value();
    v.tempo_algorithm = c.tempo_algorithm->GetSelection();
    v.highest_tempo = c.highest_tempo->GetValue();
    v.remember_speed = c.remember_speed->GetValue();
    v.skip_silence = c.skip_silence->GetValue();
    v.skip_silence_ms = c.skip_silence_ms->GetValue();
    // A field left alone keeps the stored fraction of a hertz.
    auto freq = [](wxSpinCtrl* spin, double stored) {
        // For example, a stored 120.4 is shown as 120. If the field still reads 120, 120.4 is
        // kept. If it reads 150, the result is 150.0.
        return spin->GetValue() == static_cast<int>(std::lround(stored)) ? stored : static_cast<double>(spin->GetValue());
    };
    v.eq_bass_freq = freq(c.eq_bass, v.eq_bass_freq);
    v.eq_mid_freq = freq(c.eq_mid, v.eq_mid_freq);
    v.eq_treble_freq = freq(c.eq_treble, v.eq_treble_freq);
    v.legacy_volume = c.legacy_volume->GetValue();
    v.disable_batch_delay = c.batch_delay->GetValue();
    v.api_key = utf8(c.api_key->GetValue());

    v.anti_alias_filter = c.anti_alias->GetValue();
    v.aa_filter_length = c.aa_length.value();
    v.quick_algorithm = c.quick->GetValue();
    v.prevent_click = c.prevent_click->GetValue();
    v.interpolation = c.interpolation->GetSelection();
    v.sequence_ms = c.sequence->GetValue();
    v.seek_window_ms = c.seek_window->GetValue();
    v.overlap_ms = c.overlap->GetValue();
    v.nonlinear_speedup = c.nonlinear->GetValue();
    v.signalsmith_preset = c.preset->GetSelection();
    v.tonality_limit = c.tonality->GetValue();
    v.sound_font = utf8(c.sound_font->GetValue());
    v.max_voices = c.max_voices->GetValue();
    v.sinc_interp = c.sinc->GetValue();
    return v;
}

// This is the user's music directory as the toolkit reports it, passed on to
// options_from_settings.
std::string music_folder() {
    return utf8(wxStandardPaths::Get().GetUserDir(wxStandardPaths::Dir_Music));
}

void show_options_dialog() {
    // loaded is the snapshot taken when the dialog opens. read_controls starts from a copy of it,
    // so values with no control pass through unchanged.
    const OptionsValues loaded = options_from_settings(settings(), music_folder(), playback().device_index);
    wxDialog dialog(main_window(), wxID_ANY, wx_text(tr("Options")), wxDefaultPosition, wxDefaultSize,
                    wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    auto* book = new wxNotebook(&dialog, 501);
    Controls c;
    // Only this dialog's fields should be guarded. The number() calls in the builders below
    // register them again.
    number_guards().clear();
    // The call order sets the page order, and with it the wrap-around of Ctrl+Tab.
    build_playback(book, c, loaded);
    build_recording(book, c, loaded);
    build_downloads(book, c, loaded);
    build_speech(book, c, loaded);
    build_movement(book, c, loaded);
    build_hotkeys(book, c);
    build_effects(book, c, loaded);
    build_advanced(book, c, loaded);
    build_youtube(book, c, loaded);
    build_soundtouch(book, c, loaded);
    build_speedy(book, c, loaded);
    build_signalsmith(book, c, loaded);
    build_midi(book, c, loaded);
    // Not name_control: that would also name every check box inside the pages.
    set_accessible_name(book, tr("Options"));

    auto* ok = new wxButton(&dialog, wxID_OK, wx_text(tr("OK")));
    auto* cancel = new wxButton(&dialog, wxID_CANCEL, wx_text(tr("Cancel")));
    name_control(ok, tr("OK"));
    name_control(cancel, tr("Cancel"));
    ok->SetDefault();
    ok->Bind(wxEVT_BUTTON, [](wxCommandEvent& e) {
        // Without Skip, the default handler that ends the dialog with wxID_OK never runs, so the
        // dialog stays open on a refused field.
        if (!numbers_refused()) e.Skip();
    });
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(ok, 0, wxRIGHT, 8);
    buttons->Add(cancel, 0);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(book, 1, wxEXPAND | wxALL, 7);
    sizer->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 7);
    // The dialog is sized to fit its widest page.
    dialog.SetSizerAndFit(sizer);
    // Escape ends the dialog as Cancel does.
    dialog.SetEscapeId(wxID_CANCEL);
    dialog.CentreOnParent();

    // Ctrl+Tab and Ctrl+PageDown go to the next page, with Shift or PageUp to the one before,
    // from whichever control has the focus; the page's first control then takes it.
    dialog.Bind(wxEVT_CHAR_HOOK, [book](wxKeyEvent& e) {
        const int key = e.GetKeyCode();
        // Leaving a number field by the keyboard (Tab, Enter, a page change): its entry is
        // checked as typed, before the field corrects it on its own as it loses the focus.
        if (key == WXK_TAB || key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_PAGEUP || key == WXK_PAGEDOWN)
            if (auto g = focused_guard(); g && !g->telling && refuse_if_bad(g)) return;
        // Ctrl held together with Alt does not count as a page change.
        const bool ctrl = e.ControlDown() && !e.AltDown();
        int step = 0;
        if (ctrl && key == WXK_TAB) step = e.ShiftDown() ? -1 : 1;
        if (ctrl && !e.ShiftDown() && (key == WXK_PAGEDOWN || key == WXK_NUMPAD_PAGEDOWN)) step = 1;
        if (ctrl && !e.ShiftDown() && (key == WXK_PAGEUP || key == WXK_NUMPAD_PAGEUP)) step = -1;
        // Every other key goes on to the focused control.
        if (step == 0) return e.Skip();
        const int count = static_cast<int>(book->GetPageCount());
        // The page index wraps around. With 13 pages, Ctrl+Tab on page 12 gives (12+1+13)%13 = 0,
        // and Ctrl+Shift+Tab on page 0 gives (0-1+13)%13 = 12.
        book->SetSelection(static_cast<size_t>((book->GetSelection() + step + count) % count));
        book->SetFocus();
    });

    // Once the modal loop runs, the focus starts on the notebook's page tabs.
    dialog.CallAfter([book] { book->SetFocus(); });
    int result;
    {
        ModalDialogAccess access(&dialog);
        result = dialog.ShowModal();
    }
    // Clearing the list drops its references. A message already queued keeps its own guard.
    number_guards().clear();
    // After Cancel or Escape, the controls are not read. Only the immediate actions have taken
    // effect: the hotkey changes, the IR file and the order reset.
    if (result != wxID_OK) return;
    // The controls are read here, while the dialog object still exists, and the changes are
    // applied together.
    OptionsOutcome out = apply_options(read_controls(c, loaded));
    if (out.language_changed) {
        // The menu bar is rebuilt at once in the new language, and the rest follows after a
        // restart.
        rebuild_menu_bar();
        wxMessageBox(wx_text(tr("Language change will fully apply after restart.")), "Tunelark",
                     wxOK | wxICON_INFORMATION, main_window());
    }
}

}  // namespace

void install_options_dialog() {
    OptionsHooks& h = options_hooks();
    h.show_dialog = show_options_dialog;
    // The Global Hotkeys page works on the hotkey list itself; each change is saved at once.
    h.hotkeys.enabled = [] { return hotkeys().enabled; };
    h.hotkeys.set_enabled = [](bool on) { hotkeys_set_enabled(on); };
    h.hotkeys.lines = [] {
        std::vector<std::string> lines;
        for (const HotkeyRecord& r : hotkeys().records) lines.push_back(hotkey_line(r));
        return lines;
    };
    h.hotkeys.add = [] {
        HotkeyRecord r;
        // A fresh record starts with no key and action 0, and it is added only when the hotkey
        // dialog's OK is accepted.
        if (assign_global_hotkey(active_or_main_window(), false, r)) hotkey_add(r.modifiers, r.key, r.action);
    };
    h.hotkeys.edit = [](int row) {
        // A row outside the records does nothing.
        if (row < 0 || static_cast<size_t>(row) >= hotkeys().records.size()) return;
        // The record is copied, so cancelling the hotkey dialog leaves the stored list untouched.
        HotkeyRecord r = hotkeys().records[static_cast<size_t>(row)];
        if (assign_global_hotkey(active_or_main_window(), true, r)) hotkey_edit(static_cast<size_t>(row), r.modifiers, r.key, r.action);
    };
    h.hotkeys.remove = [](int row) {
        // An out-of-range row is ignored, so a stale list selection cannot remove anything.
        if (row >= 0 && static_cast<size_t>(row) < hotkeys().records.size()) hotkey_remove(static_cast<size_t>(row));
    };
}

}  // namespace tl
