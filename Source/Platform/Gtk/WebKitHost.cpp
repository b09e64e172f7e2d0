// The WebKitGTK browser host.
//
// How the host answers map to WebKit:
// - Creation: the view is a child window of the host window holding a WebKitWebView sized to the
//   client area (what showing the control in place gave). Closing frees the view with its window.
// - Events: before-navigate = a main-frame load starts; navigate-complete = it commits; document
//   complete = it finishes without error; navigate error = it fails (other than being replaced by
//   another navigation; a download refused or sent to the system's browser counts as failing) or the
//   server answers with an HTTP error (whose page then commits and completes as usual); script
//   start = the main frame's document start, before the page's scripts. A failed load shows no error
//   page, so the window keeps what it had (and the document stays complete when it was).
// - Options: 's' off hides the scroll bars by a user style sheet (the page still scrolls); 'c' off
//   suppresses the context menu; 'm' off answers alert, confirm and prompt at once (confirm and
//   prompt cancelled, leaving a page allowed). 'a' is kept for the launcher's asking: WebKitGTK runs no
//   plug-ins or ActiveX controls at all and always loads images and video, which is what the
//   download-control answers 1072 (plug-ins allowed) and 1584 (not) asked for.
// - Script errors never show a dialog in WebKit; later scripts keep running.
// - Keys: WebKit has no key that navigates back or forward (Backspace, Left, Right go to the page
//   like every other key); TranslateKey reports them as kept from the browser.
// - A new-window request (a link with a target, window.open from a click) opens the address in the
//   system's browser; so does a download the player clicked. Other downloads are refused
//   (WebKitDownloads.h). Printing has no interface: window.print() is refused like 'm' off refuses
//   dialogs, and logged.
#include "Platform/Gtk/WebKitHost.h"

#include "Common/Log.h"
#include "Common/StringEncoding.h"
#include "Platform/Gtk/GtkWindows.h"
#include "Platform/Gtk/WebKitBridge.h"
#include "Platform/Gtk/WebKitCollect.h"
#include "Platform/Gtk/WebKitDelivery.h"
#include "Platform/Gtk/WebKitDownloads.h"
#include "Platform/Gtk/WebKitSession.h"
#include "Platform/Process.h"
#include "Platform/Window/BrowserView.h"

#include <webkit2/webkit2.h>

#include <string>

namespace Tivor {

namespace {

const char* const cNoScrollBars =
    "html { scrollbar-width: none !important; } ::-webkit-scrollbar { display: none !important; }";

class WebKitHost final : public IBrowserHost, public BridgeSink, public BrowserViewSink {
public:
    explicit WebKitHost(HWND window) : mWindow(window) {}
    ~WebKitHost() override;
    bool Create(HWND view);

    int Navigate(StringPtr url) override;
    void Refresh() override;
    void Resize(int width, int height) override;
    bool IsDocumentComplete() override { return mComplete; }
    String LocationUrl() override;
    Array<NameValue> CollectNameValues(StringPtr tag) override;
    void SetOption(char16_t letter, bool value) override;
    BrowserOptions Options() const override { return mOptions; }
    bool TranslateKey(const Message& message) override { return IsBrowserNavigationKey(message); }
    HWND Window() const override { return mWindow; }
    HWND View() const override { return mView; }

    HWND BridgeWindow() const override { return mWindow; }
    void ScriptsStarting() override { WebKitDelivery::Event(mWindow, WM_SCRIPT_START); }
    void ViewResized(int width, int height) override;
    void ViewFocused() override;

private:
    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer self);
    static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
    static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer self);
    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
    static gboolean OnPrint(WebKitWebView*, WebKitPrintOperation*, gpointer self);
    static gboolean OnFocusIn(GtkWidget*, GdkEvent*, gpointer self);
    static void OnDestroy(GtkWidget*, gpointer self);
    static void OnProcessEnded(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);

    HWND mWindow;
    HWND mView = nullptr;
    WebKitWebView* mWeb = nullptr;
    WebKitUserContentManager* mManager = nullptr;
    WebKitUserStyleSheet* mNoScrollBars = nullptr;
    FrameCollector* mCollector = nullptr;
    BrowserOptions mOptions;
    String mCommitted;         // location of the committed document
    bool mGone = false;        // the web view was destroyed with its window
    bool mComplete = false;    // the current navigation's document is complete
    bool mWasComplete = false; // ... as it was when a navigation started
    bool mProvisional = false; // a navigation started and has not committed
    bool mFailed = false;      // the current navigation failed
};

WebKitHost::~WebKitHost() {
    mGone = true;
    if (mWeb != nullptr)
        g_signal_handlers_disconnect_by_data(mWeb, this);
    delete mCollector;
    if (mManager != nullptr) {
        RemoveBridge(mManager, this);
        webkit_user_content_manager_remove_all_style_sheets(mManager);
    }
    DetachBrowserView(mView);
    if (IsWindow(mView))
        DestroyWindow(mView); // destroys the web view with its container
    if (mWeb != nullptr)
        g_object_unref(mWeb);
    if (mManager != nullptr)
        g_object_unref(mManager);
    if (mNoScrollBars != nullptr)
        webkit_user_style_sheet_unref(mNoScrollBars);
}

bool WebKitHost::Create(HWND view) {
    mView = view;
    if (mView != nullptr)
        AttachBrowserView(mView, this);
    WebKitWebContext* context = WebKitSession::Context();
    if (context == nullptr)
        return false;
    if (mView == nullptr)
        mView = CreateBrowserView(mWindow, this);
    GtkWidget* container = WindowInternal::GtkContainerOf(mView);
    if (container == nullptr || !GTK_IS_FIXED(container))
        return false;
    // Focus belongs to the web view; the window layer's focus call on the view must not take it.
    gtk_widget_set_can_focus(container, FALSE);

    mManager = webkit_user_content_manager_new();
    mCollector = new FrameCollector(mManager);
    InstallBridge(mManager, this);
    WebKitDownloads::Watch(context);
    mNoScrollBars = webkit_user_style_sheet_new(cNoScrollBars, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    // The operator's pages are plain documents (the game draws itself): painted without the GPU
    // they show at their first paint, where compositing first sets up GL in the web process (half
    // a second with a software renderer) and shows an empty view meanwhile.
    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "enable-write-console-messages-to-stdout", FALSE,
        "enable-back-forward-navigation-gestures", FALSE, "hardware-acceleration-policy",
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
    mWeb = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                        mManager, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_ref_sink(mWeb);

    g_signal_connect(mWeb, "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(mWeb, "load-failed", G_CALLBACK(OnLoadFailed), this);
    g_signal_connect(mWeb, "script-dialog", G_CALLBACK(OnScriptDialog), this);
    g_signal_connect(mWeb, "context-menu", G_CALLBACK(OnContextMenu), this);
    g_signal_connect(mWeb, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(mWeb, "print", G_CALLBACK(OnPrint), this);
    g_signal_connect(mWeb, "focus-in-event", G_CALLBACK(OnFocusIn), this);
    g_signal_connect(mWeb, "destroy", G_CALLBACK(OnDestroy), this);
    g_signal_connect(mWeb, "web-process-terminated", G_CALLBACK(OnProcessEnded), this);

    Rect client;
    GetClientRect(mView, client);
    gtk_widget_set_size_request(GTK_WIDGET(mWeb), client.Width(), client.Height());
    gtk_fixed_put(GTK_FIXED(container), GTK_WIDGET(mWeb), 0, 0);
    gtk_widget_show(GTK_WIDGET(mWeb));
    return true;
}

int WebKitHost::Navigate(StringPtr url) {
    if (mGone || mWeb == nullptr)
        return cNavigateNoBrowser;
    std::string address = StringToAnsi(url);
    // The view reports the target at once; the location stays the shown document's until the new
    // one commits, as the launcher expects of a navigation it has only started.
    if (!mProvisional) {
        const char* uri = webkit_web_view_get_uri(mWeb);
        mCommitted = uri != nullptr ? AnsiToString(uri) : String();
    }
    webkit_web_view_load_uri(mWeb, address.c_str());
    mProvisional = true;
    return cNavigateOk;
}

void WebKitHost::Refresh() {
    if (!mGone && mWeb != nullptr)
        webkit_web_view_reload(mWeb);
}

void WebKitHost::Resize(int width, int height) {
    if (IsWindow(mView))
        MoveWindow(mView, 0, 0, width, height, true);
}

void WebKitHost::ViewResized(int width, int height) {
    if (!mGone && mWeb != nullptr)
        gtk_widget_set_size_request(GTK_WIDGET(mWeb), width, height);
}

void WebKitHost::ViewFocused() {
    if (!mGone && mWeb != nullptr && !gtk_widget_has_focus(GTK_WIDGET(mWeb)))
        gtk_widget_grab_focus(GTK_WIDGET(mWeb));
}

String WebKitHost::LocationUrl() {
    if (mGone || mWeb == nullptr)
        return String();
    // While a navigation is provisional the view reports its target; the location is still the
    // committed document's.
    const char* uri = mProvisional ? nullptr : webkit_web_view_get_uri(mWeb);
    String location = mProvisional ? mCommitted : (uri != nullptr ? AnsiToString(uri) : String());
    return location.Length() > cBrowserTextLimit ? location.SubString(0, int(cBrowserTextLimit)) : location;
}

Array<NameValue> WebKitHost::CollectNameValues(StringPtr tag) {
    if (mGone || mWeb == nullptr)
        return Array<NameValue>();
    return PairNameValues(mCollector->Latest(tag));
}

void WebKitHost::SetOption(char16_t letter, bool value) {
    // Scroll bars are hidden by a user style sheet.
    if (letter == u's' && mOptions.scrollBars != value && mManager != nullptr) {
        if (value)
            webkit_user_content_manager_remove_style_sheet(mManager, mNoScrollBars);
        else
            webkit_user_content_manager_add_style_sheet(mManager, mNoScrollBars);
    }
    SetBrowserOption(mOptions, letter, value);
}

// ---- WebKit signals ----

void WebKitHost::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    WebKitHost* host = static_cast<WebKitHost*>(self);
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        host->mWasComplete = host->mComplete;
        host->mComplete = false;
        host->mFailed = false;
        host->mProvisional = true;
        WebKitDelivery::Event(host->mWindow, WM_BEFORE_NAVIGATE);
        break;
    case WEBKIT_LOAD_COMMITTED: {
        host->mProvisional = false;
        const char* uri = webkit_web_view_get_uri(view);
        host->mCommitted = uri != nullptr ? AnsiToString(uri) : String();
        host->mCollector->NewDocument();
        WebKitDelivery::Event(host->mWindow, WM_NAVIGATE_COMPLETE);
        break;
    }
    case WEBKIT_LOAD_FINISHED:
        if (!host->mFailed) {
            host->mComplete = true;
            WebKitDelivery::Event(host->mWindow, WM_DOCUMENT_COMPLETE);
        }
        host->mFailed = false;
        break;
    default: break;
    }
}

gboolean WebKitHost::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer self) {
    WebKitHost* host = static_cast<WebKitHost*>(self);
    host->mFailed = true;
    // A download ends the load by a policy change: the navigation did not reach a document, which
    // the window must hear of to show the one it kept.
    bool replaced = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
    if (host->mProvisional) {
        // The document shown before stays.
        host->mProvisional = false;
        host->mComplete = host->mWasComplete;
    } else {
        host->mComplete = false;
    }
    if (!replaced)
        WebKitDelivery::Event(host->mWindow, WM_NAVIGATE_ERROR);
    return TRUE;
}

gboolean WebKitHost::OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
    WebKitHost* host = static_cast<WebKitHost*>(self);
    PageDialog kind = PageDialog::Alert;
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: kind = PageDialog::Confirm; break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT: kind = PageDialog::Prompt; break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: kind = PageDialog::LeavePage; break;
    default: break;
    }
    bool answer = !host->mOptions.messageBoxes;
    if (!answer) {
        const char* message = webkit_script_dialog_get_message(dialog);
        answer = OfferPageDialog(host->mWindow, kind, message != nullptr ? AnsiToString(message) : String());
    }
    if (!answer)
        return FALSE; // WebKit shows it
    if (kind == PageDialog::Confirm)
        webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
    else if (kind == PageDialog::LeavePage)
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
    return TRUE;
}

gboolean WebKitHost::OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                   gpointer self) {
    return static_cast<WebKitHost*>(self)->mOptions.contextMenu ? FALSE : TRUE;
}

gboolean WebKitHost::OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        if (WebKitDownloads::DecideResponse(view, WEBKIT_RESPONSE_POLICY_DECISION(decision)))
            return TRUE;
        // An HTTP error answer is a navigation error too; its page still shows.
        WebKitResponsePolicyDecision* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        WebKitURIResponse* answer = webkit_response_policy_decision_get_response(response);
        if (webkit_response_policy_decision_is_main_frame_main_resource(response) && answer != nullptr &&
            webkit_uri_response_get_status_code(answer) >= 400)
            WebKitDelivery::Event(static_cast<WebKitHost*>(self)->mWindow, WM_NAVIGATE_ERROR);
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        WebKitDownloads::NoteNavigation(view, action);
        return FALSE;
    }
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri != nullptr && (g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "https://")))
        OpenFile(AnsiToString(uri), u"", false, true);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean WebKitHost::OnPrint(WebKitWebView*, WebKitPrintOperation*, gpointer self) {
    LogError(u"[MC] Print request of page in window 0x%x refused",
             unsigned(reinterpret_cast<uintptr_t>(static_cast<WebKitHost*>(self)->mWindow)));
    return TRUE; // handled: no print dialog
}

gboolean WebKitHost::OnFocusIn(GtkWidget*, GdkEvent*, gpointer self) {
    WebKitHost* host = static_cast<WebKitHost*>(self);
    // A click put the focus into the page: the window layer follows.
    if (IsWindow(host->mView) && GetFocus() != host->mView)
        SetFocus(host->mView);
    return FALSE;
}

void WebKitHost::OnDestroy(GtkWidget*, gpointer self) { static_cast<WebKitHost*>(self)->mGone = true; }

void WebKitHost::OnProcessEnded(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
    LogError(u"[MC] Page process of window 0x%x ended (%d)", unsigned(reinterpret_cast<uintptr_t>(
                                                                  static_cast<WebKitHost*>(self)->mWindow)),
             int(reason));
}

} // namespace

IBrowserHost* CreateWebKitHost(HWND window, HWND view) {
    WebKitHost* host = new WebKitHost(window);
    if (!host->Create(view)) {
        delete host;
        return nullptr;
    }
    return host;
}

} // namespace Tivor
