// The program's entry point: the start-up sequence around the wx event loop.
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/startup.h"
#include "app/ui/close_request.h"
#include "app/ui/main_frame.h"
#include "base/ui_services.h"
#include "i18n/strings.h"
#include "platform/program_start.h"
#include "platform/ui/native_widgets.h"
#include "platform/screen_readers.h"
#include "platform/system_info.h"
#include "update/updater.h"

namespace {

int run_player(char* program) {
    // The toolkit sees only the program name: every argument is a file for the player.
    int wx_argc = 1;
    char* wx_argv[] = {program, nullptr};
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(wx_argc, wx_argv)) {
        std::fprintf(stderr, "tunelark: the graphical toolkit could not be started\n");
        return 1;
    }
    // Menu texts show key names such as "Up" that the toolkit would only note in debug output.
    wxLog::SetLogLevel(wxLOG_Warning);
    wxTheApp->SetAppName("tunelark");
    wxTheApp->SetAppDisplayName("Tunelark");

    wxFrame* frame = tl::create_main_frame();
    // Windows' UI Automation notifications are raised on the main window (no effect elsewhere).
    tl::set_speech_window(frame->GetHandle());
    if (!tl::main_window_create()) {
        wxMessageBox(wxString::FromUTF8(tl::tr("Failed to create window.").c_str()), "Tunelark",
                     wxOK | wxICON_ERROR);
        tl::set_speech_window(nullptr);
        tl::reset_ui();
        frame->Destroy();
        wxEntryCleanup();
        return 1;
    }
    wxTheApp->SetTopWindow(frame);
    frame->Show();
    frame->Raise();
    tl::restore_state_if_no_files();
    tl::start_hand_over_listener();
    tl::watch_stop_requests();
    tl::bind_session_end(wxTheApp);

    int code = wxTheApp->OnRun();
    // A window that went without the close event (the loop ended some other way) still gets
    // the full shutdown.
    tl::run_shutdown();
    tl::set_speech_window(nullptr);
    tl::reset_ui();
    wxEntryCleanup();
    // An update installed at shutdown: the copy now in place takes over.
    tl::start_updated_copy();
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    tl::prepare_program(argc, argv);
    // The program's own options come first: they never start a player or reach a running one.
    const tl::ProgramOptions options = tl::parse_program_options(std::vector<std::string>(argv + 1, argv + argc));
    switch (options.action) {
        case tl::ProgramOptions::Help: std::fputs(tl::player_help_text().c_str(), stdout); return 0;
        case tl::ProgramOptions::Version: std::fputs(tl::player_version_text().c_str(), stdout); return 0;
        case tl::ProgramOptions::BadOption:
            std::fputs(tl::player_bad_option_text(options.bad_option).c_str(), stderr);
            return 2;
        case tl::ProgramOptions::Run: break;
    }
    if (!tl::graphical_display_available()) {
        std::fprintf(stderr,
                     "tunelark: no graphical display (DISPLAY is not set); start it inside a desktop "
                     "session or under Xvfb\n");
        return 1;
    }
    tl::prepare_toolkit();   // while this is the only thread
    if (tl::startup_prepare(options.files) == tl::StartupResult::HandedOver) return 0;
    return run_player(argv[0]);
}
