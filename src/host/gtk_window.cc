// The till's window on Linux: GTK 3 with a WebKitGTK web view. Built as a
// module of its own (quorel-window.so) that the program loads at start.
//
// The window keeps its own title whatever the page sets, has no context menu
// and no developer tools, gives keyboard focus to the web view whenever it
// becomes active, keeps the web profile in the given folder, hands "tel:"
// and foreign web links to the desktop, and saves downloads in the user's
// Downloads folder without overwriting anything. The few texts it shows of
// its own follow the shop's stored language.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <initializer_list>
#include <string>

#include "host/app_window.h"
#include "host/download_path.h"
#include "host/own_address.h"
#include "host/window_icon.h"
#include "host/window_texts.h"

namespace quorel {
namespace {

// The user's Downloads folder (XDG), created when missing.
std::string DownloadsFolder() {
  const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::string folder = xdg ? xdg : std::string(g_get_home_dir()) + "/Downloads";
  g_mkdir_with_parents(folder.c_str(), 0755);
  return folder;
}

class GtkAppWindow : public AppWindow {
 public:
  explicit GtkAppWindow(const WindowOptions& options)
      : origin_(options.origin), language_(options.language) {}

  bool Create(const WindowOptions& options) {
    g_mkdir_with_parents(options.userDataFolder.c_str(), 0700);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", options.userDataFolder.c_str(), "base-cache-directory",
        options.userDataFolder.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    if (!context_) return false;
    g_signal_connect(context_, "download-started", G_CALLBACK(OnDownloadStarted), this);

    GtkWidget* view = webkit_web_view_new_with_context(context_);
    if (!view) return false;
    view_ = WEBKIT_WEB_VIEW(view);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    g_signal_connect(view_, "context-menu", G_CALLBACK(OnContextMenu), nullptr);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(OnScriptDialog), this);

    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, options.title.c_str());
    gtk_window_set_default_size(window_, options.width, options.height);
    GList* icons = WindowIcons();
    gtk_window_set_icon_list(window_, icons);
    g_list_free_full(icons, g_object_unref);
    gtk_container_add(GTK_CONTAINER(window_), view);
    g_signal_connect(window_, "destroy", G_CALLBACK(OnDestroy), this);
    g_signal_connect(window_, "notify::is-active", G_CALLBACK(OnActiveChanged), this);
    gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_widget_grab_focus(view);
    return true;
  }

  void Navigate(const std::string& url) override { webkit_web_view_load_uri(view_, url.c_str()); }
  void Maximize() override { gtk_window_maximize(window_); }
  void Raise() override {
    gtk_window_deiconify(window_);
    gtk_window_present(window_);
  }

  void WatchFd(int fd, std::function<void()> onReadable) override {
    onReadable_ = std::move(onReadable);
    g_unix_fd_add(
        fd, G_IO_IN,
        [](int, GIOCondition, gpointer self) -> gboolean {
          static_cast<GtkAppWindow*>(self)->onReadable_();
          return G_SOURCE_CONTINUE;
        },
        this);
  }

  void Run() override {
    // The stop signals end the run as closing the window does.
    for (int sig : {SIGINT, SIGTERM}) g_unix_signal_add(sig, OnStopSignal, this);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    if (!closed_) gtk_main();
  }

 private:
  static gboolean OnStopSignal(gpointer self) {
    gtk_widget_destroy(GTK_WIDGET(static_cast<GtkAppWindow*>(self)->window_));
    return G_SOURCE_REMOVE;
  }

  static void OnDestroy(GtkWidget*, gpointer self) {
    static_cast<GtkAppWindow*>(self)->closed_ = true;
    gtk_main_quit();
  }

  static void OnActiveChanged(GObject*, GParamSpec*, gpointer self) {
    auto* w = static_cast<GtkAppWindow*>(self);
    if (gtk_window_is_active(w->window_)) gtk_widget_grab_focus(GTK_WIDGET(w->view_));
  }

  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                gpointer) {
    return TRUE;  // no menu at all
  }

  // Navigations inside the till's own origin stay in the window; "tel:",
  // web and mail addresses go to the desktop's handler (phone app, browser),
  // any other kind nowhere.
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    auto* w = static_cast<GtkAppWindow*>(self);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string target = uri ? uri : "";
    bool inside = IsOwnAddress(w->origin_, target) || target == "about:blank";
    if (inside && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    webkit_policy_decision_ignore(decision);
    if (!inside && OpensOutside(target)) {
      g_app_info_launch_default_for_uri(target.c_str(), nullptr, nullptr);
    }
    return TRUE;
  }

  // The window's own texts in the shop's language as it is stored now, so a
  // change made in the page applies to the next box.
  const WindowTexts& texts() const { return WindowTextsFor(language_ ? language_() : ""); }

  // The page's alert, confirmation and text-prompt boxes, in the till's own
  // words rather than the engine's English ones.
  static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* script, gpointer self) {
    auto* w = static_cast<GtkAppWindow*>(self);
    const WindowTexts& texts = w->texts();
    WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(script);
    bool asks = type != WEBKIT_SCRIPT_DIALOG_ALERT;
    GtkWidget* dialog = gtk_message_dialog_new(
        w->window_, GTK_DIALOG_MODAL, asks ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
        GTK_BUTTONS_NONE, "%s", webkit_script_dialog_get_message(script));
    gtk_window_set_title(GTK_WINDOW(dialog), "Quorel Repair");
    if (asks) gtk_dialog_add_button(GTK_DIALOG(dialog), texts.cancel, GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), texts.ok, GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    GtkWidget* entry = nullptr;
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
      entry = gtk_entry_new();
      gtk_entry_set_text(GTK_ENTRY(entry), webkit_script_dialog_prompt_get_default_text(script));
      gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
      gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))),
                       entry, FALSE, FALSE, 0);
      gtk_widget_show(entry);
    }
    bool ok = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK;
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM ||
        type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
      webkit_script_dialog_confirm_set_confirmed(script, ok);
    } else if (type == WEBKIT_SCRIPT_DIALOG_PROMPT && ok) {
      webkit_script_dialog_prompt_set_text(script, gtk_entry_get_text(GTK_ENTRY(entry)));
    }
    gtk_widget_destroy(dialog);
    return TRUE;
  }

  static void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer self) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), self);
    g_signal_connect(download, "finished", G_CALLBACK(OnDownloadFinished), self);
  }

  static gboolean OnDecideDestination(WebKitDownload* download, const char* suggested, gpointer) {
    std::string path = FreeDownloadPath(DownloadsFolder(), suggested ? suggested : "");
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
  }

  // Tells the user where the file went.
  static void OnDownloadFinished(WebKitDownload* download, gpointer self) {
    const char* uri = webkit_download_get_destination(download);
    if (!uri) return;
    gchar* path = g_filename_from_uri(uri, nullptr, nullptr);
    if (!path) return;
    auto* w = static_cast<GtkAppWindow*>(self);
    const WindowTexts& texts = w->texts();
    const std::string message = std::string(texts.savedIn) + path;
    GtkWidget* dialog =
        gtk_message_dialog_new(w->window_, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                               GTK_BUTTONS_NONE, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Quorel Repair");
    gtk_dialog_add_button(GTK_DIALOG(dialog), texts.ok, GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
    g_free(path);
  }

  const std::string origin_;
  const std::function<std::string()> language_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWindow* window_ = nullptr;
  bool closed_ = false;
  std::function<void()> onReadable_;
};

}  // namespace
}  // namespace quorel

extern "C" quorel::AppWindow* quorel_create_window(const quorel::WindowOptions& options) {
  auto* window = new quorel::GtkAppWindow(options);
  if (!window->Create(options)) {
    delete window;
    return nullptr;
  }
  return window;
}
