#include "app/ui/close_request.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <vector>

#include "app/ui/main_frame.h"
#include "platform/ui/native_widgets.h"

namespace tl {
namespace {

constexpr int kRetryMs = 50;

// The close put off until the nested loops have ended.
struct PendingClose : wxTimer {
    void Notify() override {
        if (wxFrame* frame = main_frame()) request_main_window_close(frame);
    }
};

// Made on first use and never destroyed: a timer must not be torn down after the toolkit's own
// clean-up, which a static object's destructor would do.
PendingClose* g_pending_close = nullptr;

PendingClose& pending_close() {
    if (!g_pending_close) g_pending_close = new PendingClose;
    return *g_pending_close;
}

}  // namespace

void request_main_window_close(wxFrame* frame) {
    if (!frame) return;
    if (in_nested_loop()) {
        cancel_nested_loops();
        pending_close().StartOnce(kRetryMs);
        return;
    }
    if (g_pending_close) g_pending_close->Stop();
    frame->Close(true);
}

void bind_session_end(wxApp* app) {
    if (!app) return;
    // Nothing is ever unsaved in a way worth asking about: the session may end.
    app->Bind(wxEVT_QUERY_END_SESSION, [](wxCloseEvent&) {});
    app->Bind(wxEVT_END_SESSION, [](wxCloseEvent&) {
        if (wxFrame* frame = main_frame()) request_main_window_close(frame);
    });
}

}  // namespace tl
