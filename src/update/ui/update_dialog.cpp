// "Downloading Update": a gauge, the "Downloading: x MB / y MB (n%)" line and Cancel, modal while
// a worker fetches the file. Cancel stops the transfer; the partial file is deleted by the
// download itself and nothing more is said.
#include "update/ui/update_dialog.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/stdpaths.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "base/ui/dialogs.h"
#include "base/ui/windows.h"
#include "i18n/strings.h"
#include "platform/ui/accessibility.h"
#include "update/updater.h"

namespace tl {
namespace {

wxString wx_text(const std::string& utf8) { return wxString::FromUTF8(utf8.data(), utf8.size()); }

UpdateDownloadResult download_with_progress(const Release& release, const ReleaseAsset& asset) {
    // Written by the download worker, read by the dialog's timer on the GUI thread.
    std::atomic<std::uint64_t> received{0}, total{0};
    std::atomic<bool> cancel{false}, done{false};
    UpdateDownloadResult result;   // written by the worker before `done`, read after the join

    wxDialog dialog(main_window(), wxID_ANY, wx_text(tr("Downloading Update")));
    auto* gauge = new wxGauge(&dialog, 996, 100, wxDefaultPosition, wxSize(320, -1));
    auto* text = new wxStaticText(&dialog, 997, wx_text(tr("Preparing download...")));
    auto* cancel_button = new wxButton(&dialog, wxID_CANCEL, wx_text(tr("Cancel")));
    name_control(gauge, tr("Downloading Update"));
    name_control(cancel_button, tr("Cancel"));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(gauge, 0, wxEXPAND | wxALL, 10);
    sizer->Add(text, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    sizer->Add(cancel_button, 0, wxALIGN_RIGHT | wxALL, 10);
    dialog.SetSizerAndFit(sizer);
    dialog.SetEscapeId(wxID_CANCEL);
    dialog.CentreOnParent();

    std::string parent = wxStandardPaths::Get().GetTempDir().utf8_string();
    std::thread worker([&, parent] {
        result = download_asset(release, asset, parent, &cancel, [&](std::uint64_t got, std::uint64_t all) {
            received = got;
            total = all;
        });
        done = true;
    });

    wxTimer timer(&dialog);
    dialog.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        const std::uint64_t got = received, all = total;
        if (got > 0) {
            gauge->SetValue(all > 0 ? static_cast<int>(got * 100 / all) : 0);
            text->SetLabel(wx_text(download_progress_text(got, all)));
        }
        if (done && dialog.IsModal()) dialog.EndModal(wxID_OK);
    });
    dialog.Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
        cancel = true;
        dialog.EndModal(wxID_CANCEL);
    }, wxID_CANCEL);
    timer.Start(200);
    {
        ModalDialogAccess access(&dialog);
        dialog.ShowModal();
    }
    timer.Stop();
    if (!done) cancel = true;
    worker.join();
    return result;
}

}  // namespace

void install_update_dialog() {
    UpdateUi& u = update_ui();
    u.download = download_with_progress;
    u.download_folder = [] { return wxStandardPaths::Get().GetUserDir(wxStandardPaths::Dir_Downloads).utf8_string(); };
    u.open_folder = [](const std::string& folder) {
        if (!folder.empty()) wxLaunchDefaultApplication(wx_text(folder));
    };
}

}  // namespace tl
