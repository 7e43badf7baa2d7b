#include "app/ui/close_request.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <vector>

#include "app/ui/main_frame.h"

namespace tl {
namespace {

constexpr int kRetryMs = 50;

// True while a nested event loop (a modal dialog, a message box, a pop-up menu) runs on top of
// the main one: the GUI thread is then inside a dispatch inside another dispatch.
bool in_nested_loop() { return g_main_depth() > 1; }

// Ends every modal loop in sight: the toolkit's own modal dialogs with Cancel, native GTK dialogs
// (message boxes, file choosers) with a cancel response, and open menus.
void cancel_nested_loops() {
    std::vector<GtkWidget*> ended;
    for (wxWindowList::compatibility_iterator node = wxTopLevelWindows.GetFirst(); node; node = node->GetNext()) {
        wxDialog* dialog = wxDynamicCast(node->GetData(), wxDialog);
        if (dialog && dialog->IsModal()) {
            ended.push_back(dialog->GetHandle());
            dialog->EndModal(wxID_CANCEL);
        }
    }
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        if (!gtk_widget_get_visible(GTK_WIDGET(window))) continue;
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
        if (child && GTK_IS_MENU_SHELL(child)) {
            gtk_menu_shell_cancel(GTK_MENU_SHELL(child));
            continue;
        }
        bool already_ended = false;
        for (GtkWidget* w : ended) already_ended = already_ended || w == GTK_WIDGET(window);
        if (!already_ended && GTK_IS_DIALOG(window) && gtk_window_get_modal(window))
            gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_CANCEL);
    }
    g_list_free(windows);
}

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
