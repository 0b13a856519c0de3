// Linux: a GTK 3 window holding a WebKitGTK view. The page reaches the save
// bridge as window.velmora.save_m3u(source, suggestedName), a Promise that
// settles with the bridge's answer object.
#include "launcher/window.h"

#include "core/platform/browser.h"
#include "core/platform/log.h"
#include "launcher/save_export.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace velmora::launcher {

namespace {

constexpr const char* TITLE = "Velmora \u2014 Beta";
constexpr int WIDTH = 1320, HEIGHT = 860, MIN_WIDTH = 960, MIN_HEIGHT = 640;
constexpr const char* HANDLER = "velmora";

// Once per page: Ctrl+R (or Cmd+R) and F5 reload the page, in the capturing
// phase so no page handler swallows them first.
constexpr const char* RELOAD_KEYS = R"JS(
if (!window.__velmoraReloadBound) {
  window.__velmoraReloadBound = true;
  window.addEventListener('keydown', function (event) {
    var r = (event.ctrlKey || event.metaKey) && (event.key === 'r' || event.key === 'R');
    if (r || event.key === 'F5') { event.preventDefault(); location.reload(); }
  }, true);
}
)JS";

constexpr const char* BRIDGE = R"JS(
window.velmora = Object.freeze({
  save_m3u: function (source, suggestedName) {
    return window.webkit.messageHandlers.velmora.postMessage(
      { source: String(source == null ? '' : source), suggested_name: String(suggestedName == null ? '' : suggestedName) });
  }
});
)JS";

struct Shell {
    std::string origin;  // "http://127.0.0.1:<port>"
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
};

bool own_page(const Shell& shell, const char* uri) {
    if (!uri) return false;
    const std::string address = uri;
    return address.compare(0, shell.origin.size(), shell.origin) == 0 &&
           (address.size() == shell.origin.size() || address[shell.origin.size()] == '/');
}

#ifdef VELMORA_WINDOW_TEST_SEAMS
// Test seam, compiled only into the window's test build (never installed):
// VELMORA_TEST_SAVE_ANSWERS holds the dialog's answers, taken in order and
// separated by "|" (an empty one is a cancelled dialog); no dialog is shown
// while it is set.
std::optional<std::optional<std::string>> injected_answer() {
    static std::optional<std::string> left = [] {
        const char* answers = std::getenv("VELMORA_TEST_SAVE_ANSWERS");
        return answers ? std::optional<std::string>(answers) : std::nullopt;
    }();
    if (!left) return std::nullopt;
    const auto bar = left->find('|');
    std::string answer = left->substr(0, bar);
    *left = bar == std::string::npos ? "" : left->substr(bar + 1);
    return std::optional<std::string>(answer);
}
#endif

// The save dialog, with overwrite confirmation.
std::optional<std::string> choose_destination(GtkWindow* parent, const std::string& initial_name) {
#ifdef VELMORA_WINDOW_TEST_SEAMS
    if (auto injected = injected_answer()) return *injected;
#endif
    GtkWidget* dialog = gtk_file_chooser_dialog_new("Save playlist", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, initial_name.c_str());
    GtkFileFilter* playlists = gtk_file_filter_new();
    gtk_file_filter_set_name(playlists, "Playlist (*.m3u;*.m3u8)");
    gtk_file_filter_add_pattern(playlists, "*.m3u");
    gtk_file_filter_add_pattern(playlists, "*.m3u8");
    gtk_file_chooser_add_filter(chooser, playlists);
    GtkFileFilter* everything = gtk_file_filter_new();
    gtk_file_filter_set_name(everything, "All files (*.*)");
    gtk_file_filter_add_pattern(everything, "*");
    gtk_file_chooser_add_filter(chooser, everything);
    std::optional<std::string> chosen;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (char* file = gtk_file_chooser_get_filename(chooser)) {
            chosen = file;
            g_free(file);
        }
    }
    gtk_widget_destroy(dialog);
    return chosen;
}

std::string text_field(JSCValue* message, const char* name) {
    if (!jsc_value_is_object(message)) return {};
    JSCValue* field = jsc_value_object_get_property(message, name);
    std::string out;
    if (jsc_value_is_string(field)) {
        char* text = jsc_value_to_string(field);
        out = text;
        g_free(text);
    }
    g_object_unref(field);
    return out;
}

gboolean on_save_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    std::string answer;
    if (!own_page(*shell, webkit_web_view_get_uri(shell->view))) {
        answer = R"({"error": "PermissionError: not the app's own page"})";
    } else {
        SaveChooser chooser;
        if (shell->window)
            chooser = [shell](const std::string& name) { return choose_destination(shell->window, name); };
        answer = save_m3u(chooser, text_field(message, "source"), text_field(message, "suggested_name"));
    }
    JSCValue* value = jsc_value_new_from_json(jsc_value_get_context(message), answer.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    return TRUE;
}

// Pages of other sites open in the DJ's browser, never inside the window.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string address = uri ? uri : "";
    const bool web = address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
    const bool own = own_page(*shell, uri);
    const bool inner = address.rfind("about:", 0) == 0 || address.rfind("data:", 0) == 0 || address.rfind("blob:", 0) == 0;
    // The page's own addresses and its inner documents load as usual; other
    // schemes (file: among them) not at all.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (own || inner)) return FALSE;
    webkit_policy_decision_ignore(decision);
    if (own) {
        webkit_web_view_load_uri(shell->view, uri);  // a new window of its own: shown here
    } else if (web) {
        log::info("Opening in the browser: " + address);
        std::thread([address] { browser::open_url(address); }).detach();
    }
    return TRUE;
}

#ifdef VELMORA_WINDOW_TEST_SEAMS
// Test seam (test build only, as above): with VELMORA_TEST_WINDOW_DIR set,
// the window records the first page it loaded ("loaded": its address and
// title) and a snapshot of it ("window.png"), runs the async function body in
// "script.js" there when present (its result goes to "script-result.json"),
// and then closes itself as the user would. VELMORA_TEST_WINDOW_PAGE names
// the server's page to open first (a path such as "/sets"), the root when
// unset.
void write_text(const std::string& path, const std::string& text) {
    g_file_set_contents(path.c_str(), text.data(), static_cast<gssize>(text.size()), nullptr);
}

void close_window(Shell* shell) {
    if (shell->window) gtk_window_close(shell->window);
}

void on_test_script_done(GObject* view, GAsyncResult* result, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    GError* failure = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &failure);
    std::string text;
    if (value) {
        char* json = jsc_value_to_string(value);
        text = json;
        g_free(json);
        g_object_unref(value);
    } else {
        text = std::string("{\"script_error\": \"") + (failure ? failure->message : "unknown") + "\"}";
        if (failure) g_error_free(failure);
    }
    write_text(std::string(std::getenv("VELMORA_TEST_WINDOW_DIR")) + "/script-result.json", text);
    close_window(shell);
}

void on_test_snapshot(GObject* view, GAsyncResult* result, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    const std::string dir = std::getenv("VELMORA_TEST_WINDOW_DIR");
    if (cairo_surface_t* image = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
        cairo_surface_write_to_png(image, (dir + "/window.png").c_str());
        cairo_surface_destroy(image);
    }
    gchar* script = nullptr;
    gsize length = 0;
    if (!g_file_get_contents((dir + "/script.js").c_str(), &script, &length, nullptr)) {
        close_window(shell);
        return;
    }
    webkit_web_view_call_async_javascript_function(shell->view, script, static_cast<gssize>(length), nullptr, nullptr,
                                                   nullptr, nullptr, on_test_script_done, shell);
    g_free(script);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    static bool recorded = false;
    const char* dir = std::getenv("VELMORA_TEST_WINDOW_DIR");
    if (event != WEBKIT_LOAD_FINISHED || !dir || recorded) return;
    recorded = true;
    const char* uri = webkit_web_view_get_uri(view);
    const char* title = webkit_web_view_get_title(view);
    auto* shell = static_cast<Shell*>(data);
    write_text(std::string(dir) + "/loaded", std::string(uri ? uri : "") + "\n" + (title ? title : "") + "\n" +
                                                 gtk_window_get_title(shell->window) + "\n");
    // The page's modules draw it after the load: give them a moment.
    g_timeout_add(
        1500,
        [](gpointer data) -> gboolean {
            auto* shell = static_cast<Shell*>(data);
            webkit_web_view_get_snapshot(shell->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                         nullptr, on_test_snapshot, shell);
            return G_SOURCE_REMOVE;
        },
        shell);
}

// The address the window opens first.
std::string first_page(const std::string& url, const std::string& origin) {
    const char* page = std::getenv("VELMORA_TEST_WINDOW_PAGE");
    return page && *page == '/' ? origin + page : url;
}
#else
std::string first_page(const std::string& url, const std::string&) { return url; }
#endif

}  // namespace

bool window_available() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!(x11 && *x11) && !(wayland && *wayland)) return false;
    return gtk_init_check(nullptr, nullptr);
}

void run_window(const std::string& url) {
    static Shell shell;
    shell.origin = url.substr(0, url.find('/', std::string("http://").size()));

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // WebKit's patterns name no port: the bridge's handler checks the port.
    const std::string own_pages = "http://127.0.0.1/*";
    const char* allowed[] = {own_pages.c_str(), nullptr};
    webkit_user_content_manager_add_script(
        content, webkit_user_script_new(RELOAD_KEYS, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr));
    webkit_user_content_manager_add_script(
        content, webkit_user_script_new(BRIDGE, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr));
    g_signal_connect(content, "script-message-with-reply-received::velmora", G_CALLBACK(on_save_message), &shell);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, HANDLER, nullptr);

    shell.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
    g_signal_connect(shell.view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
#ifdef VELMORA_WINDOW_TEST_SEAMS
    if (std::getenv("VELMORA_TEST_WINDOW_DIR")) g_signal_connect(shell.view, "load-changed", G_CALLBACK(on_load_changed), &shell);
#endif

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), TITLE);
    gtk_window_set_default_size(GTK_WINDOW(window), WIDTH, HEIGHT);
    GdkGeometry minimum{};
    minimum.min_width = MIN_WIDTH;
    minimum.min_height = MIN_HEIGHT;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &minimum, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(shell.view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // The bridge learns its window before the loop runs.
    shell.window = GTK_WINDOW(window);

    webkit_web_view_load_uri(shell.view, first_page(url, shell.origin).c_str());
    gtk_widget_show_all(window);
    log::info("Window open on " + url);
    gtk_main();
    shell.window = nullptr;
}

}  // namespace velmora::launcher
