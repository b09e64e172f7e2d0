// System services of the gtk backend: message boxes and global hot keys (an X11 key grab).
#include "Platform/Gtk/GtkBackend.h"
#include "Platform/Gtk/GtkKeys.h"
#include "Platform/Gtk/GtkWindows.h"

#include "Common/StringEncoding.h"
#include "Platform/CloseRequest.h"

#ifdef TIVOR_HAVE_KEYBINDER
#include <keybinder.h>
#endif

#include <string>
#include <vector>

namespace Tivor::WindowInternal {

namespace {

#ifdef TIVOR_HAVE_KEYBINDER
// The combination rides in the grab's user data: modifiers above, the virtual key below.
void OnHotKey(const char*, void* data) {
    uintptr_t packed = reinterpret_cast<uintptr_t>(data);
    HotKeyInput(_dword(packed >> 16), _dword(packed & 0xFFFF));
}
#endif

constexpr guint cCloseRequestPollMs = 100;

// A close request from outside (log-out) dismisses the box: the launcher's own loop, which the
// modal box holds, then takes the request and ends the program.
struct CloseWatch {
    GtkWidget* dialog;
    bool fired;
};

gboolean DismissOnCloseRequest(gpointer data) {
    CloseWatch* watch = static_cast<CloseWatch*>(data);
    if (!CloseRequestPending())
        return G_SOURCE_CONTINUE;
    watch->fired = true;
    gtk_dialog_response(GTK_DIALOG(watch->dialog), GTK_RESPONSE_DELETE_EVENT);
    return G_SOURCE_REMOVE;
}

} // namespace

int GtkBackend::ShowMessageBox(WindowRecord* owner, StringPtr text, StringPtr caption, _dword type) {
    GtkWindow* parent = owner ? GtkToplevelOf(owner) : nullptr;
    GtkMessageType icon = GTK_MESSAGE_OTHER;
    switch (type & 0xF0) {
    case MB_ICONERROR: icon = GTK_MESSAGE_ERROR; break;
    case MB_ICONQUESTION: icon = GTK_MESSAGE_QUESTION; break;
    case MB_ICONWARNING: icon = GTK_MESSAGE_WARNING; break;
    case MB_ICONINFORMATION: icon = GTK_MESSAGE_INFO; break;
    default: break;
    }
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, icon, GTK_BUTTONS_NONE, "%s",
                                               StringToUtf8(text).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), StringToUtf8(caption).c_str());
    if (type & (MB_TOPMOST | MB_SYSTEMMODAL | MB_SETFOREGROUND))
        gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    struct B {
        const char* label;
        int id;
    };
    std::vector<B> buttons;
    switch (type & 0x0F) {
    case MB_OKCANCEL: buttons = {{"OK", IDOK}, {"Cancel", IDCANCEL}}; break;
    case MB_ABORTRETRYIGNORE: buttons = {{"Abort", IDABORT}, {"Retry", IDRETRY}, {"Ignore", IDIGNORE}}; break;
    case MB_YESNOCANCEL: buttons = {{"Yes", IDYES}, {"No", IDNO}, {"Cancel", IDCANCEL}}; break;
    case MB_YESNO: buttons = {{"Yes", IDYES}, {"No", IDNO}}; break;
    case MB_RETRYCANCEL: buttons = {{"Retry", IDRETRY}, {"Cancel", IDCANCEL}}; break;
    default: buttons = {{"OK", IDOK}}; break;
    }
    for (const B& b : buttons)
        gtk_dialog_add_button(GTK_DIALOG(dialog), b.label, b.id);
    size_t def = (type & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0;
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons[def].id);
    int answer = GTK_RESPONSE_DELETE_EVENT;
    if (!CloseRequestPending()) {
        CloseWatch watch{dialog, false};
        guint poll = g_timeout_add(cCloseRequestPollMs, DismissOnCloseRequest, &watch);
        answer = gtk_dialog_run(GTK_DIALOG(dialog));
        if (!watch.fired)
            g_source_remove(poll);
    }
    gtk_widget_destroy(dialog);
    if (answer < 0) {
        // Escape or the window manager's close: Cancel where there is one, else No (a question
        // dismissed is not a yes), else the only button.
        bool cancel = false, no = false;
        for (const B& b : buttons) {
            cancel = cancel || b.id == IDCANCEL;
            no = no || b.id == IDNO;
        }
        answer = cancel ? IDCANCEL : no ? IDNO : (buttons.size() == 1 ? buttons[0].id : 0);
    }
    return answer;
}

void GtkBackend::StartHotKeys() {
#ifdef TIVOR_HAVE_KEYBINDER
    static bool keybinderStarted = false;
    if (!keybinderStarted) {
        keybinder_init();
        // Modifiers are given explicitly; "cooked" matching would fold Shift into the key.
        keybinder_set_use_cooked_accelerators(FALSE);
    }
    keybinderStarted = true;
    mHotKeysReady = true;
#endif
}


bool GtkBackend::GrabHotKey(_dword modifiers, _dword vk) {
#ifdef TIVOR_HAVE_KEYBINDER
    std::string accel = Accelerator(modifiers, vk);
    if (accel.empty())
        return false;
    // Started at the first grab: it opens a connection of its own to the X server.
    StartHotKeys();
    if (!mHotKeysReady)
        return false;
    return keybinder_bind(accel.c_str(), OnHotKey, reinterpret_cast<void*>(uintptr_t((modifiers << 16) | vk)));
#else
    return false;
#endif
}

void GtkBackend::UngrabHotKey(_dword modifiers, _dword vk) {
#ifdef TIVOR_HAVE_KEYBINDER
    std::string accel = Accelerator(modifiers, vk);
    if (!accel.empty() && mHotKeysReady)
        keybinder_unbind(accel.c_str(), OnHotKey);
#endif
}

} // namespace Tivor::WindowInternal
