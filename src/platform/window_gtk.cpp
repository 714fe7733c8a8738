// The product's window: one GTK 3 top-level window with a WebKitGTK 4.1 web view filling it.
//
// WebKitGTK leaves to the embedding program several things that the page relies on and that a
// Windows web control does by itself, so this host does them:
//   - downloads (object-URL anchor downloads of PDFs, XML, CSV, ZIP and backups) are saved to the
//     user's download folder under the suggested name, never overwriting ("name (1).ext", ...), and
//     made owner-only;
//   - window.open / target=_blank to one of the page's own https reference links goes to the
//     desktop's browser; nothing else opens, and no second view is ever created inside the program.
//     When an address is refused, or no browser can be started, the page is told (its global
//     linkNotOpened(address, kind, detail)) so it can show the address for the user to copy;
//   - the main view never leaves the loopback origin it was opened on, and its context menu has no
//     navigation entries (back, forward, reload, stop);
//   - a persistent profile (cookies, local storage, cache) lives under the web-profile folder.
// File choosers and confirm() dialogs are WebKitGTK's own defaults.
//
// The web process sandbox stays on. Only a test environment that cannot run it (no user
// namespaces, running as root in a container) may turn it off, through WebKit's own variable
// WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS in that runner's environment.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>

#include "platform/platform.h"
#include "platform/window_host.h"

namespace halvane::platform {
namespace {

namespace fs = std::filesystem;

// ---- small helpers -------------------------------------------------------------------------

std::string lowerAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// "scheme://host:port" of an absolute http(s) address, lower-cased; nullopt for anything else.
std::optional<std::string> originOf(const std::string& uri) {
  GError* err = nullptr;
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, &err);
  if (!parsed) {
    g_clear_error(&err);
    return std::nullopt;
  }
  std::string scheme = lowerAscii(g_uri_get_scheme(parsed) ? g_uri_get_scheme(parsed) : "");
  const char* host = g_uri_get_host(parsed);
  int port = g_uri_get_port(parsed);
  std::optional<std::string> out;
  if ((scheme == "http" || scheme == "https") && host && *host) {
    if (port < 0) port = scheme == "https" ? 443 : 80;
    out = scheme + "://" + lowerAscii(host) + ":" + std::to_string(port);
  }
  g_uri_unref(parsed);
  return out;
}

bool isHttpsAddress(const std::string& uri) {
  auto origin = originOf(uri);
  return origin && origin->rfind("https://", 0) == 0;
}

// Keeps only a plain file name out of what the page suggests: no folders, no control characters,
// no hidden or empty names. The page is ours, but a download name must never steer a path.
std::string safeFileName(const char* suggested) {
  std::string in = suggested ? suggested : "";
  auto slash = in.find_last_of("/\\");
  if (slash != std::string::npos) in = in.substr(slash + 1);
  std::string out;
  for (unsigned char c : in) {
    if (c < 0x20 || c == 0x7f || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
        c == '|') {
      out += '_';
    } else {
      out += static_cast<char>(c);
    }
  }
  while (!out.empty() && (out.front() == '.' || out.front() == ' ')) out.erase(out.begin());
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  if (out.empty()) out = "download";
  if (out.size() > 200) out = out.substr(out.size() - 200);
  return out;
}

// "name.ext", then "name (1).ext", "name (2).ext", ... : the first that does not exist yet. The
// file is reserved by creating it exclusively, owner-only, so two downloads that start together
// cannot pick the same name.
std::optional<fs::path> reserveDownloadPath(const fs::path& dir, const std::string& name) {
  std::string stem = name, ext;
  auto dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) {
    stem = name.substr(0, dot);
    ext = name.substr(dot);
  }
  for (int n = 0; n < 10000; ++n) {
    fs::path candidate = dir / (n == 0 ? name : stem + " (" + std::to_string(n) + ")" + ext);
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::fchmod(fd, 0600);
      ::close(fd);
      return candidate;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

fs::path defaultDownloadDir() {
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (special && *special) return special;
  return fs::path(g_get_home_dir()) / "Downloads";
}

// Folders this host creates (downloads, the web profile) are the user's alone, whatever the
// umask: the platform's helper creates them 0700.
bool makeOwnerOnlyDirs(const fs::path& dir, std::string& why) {
  Status made = defaultPlatform().createPrivateDirectories(dir);
  if (!made) why = made.error().message;
  return made.has_value();
}

Status defaultOpenExternal(const std::string& url) {
  GError* err = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) {
    std::string why = err ? err->message : "unknown error";
    g_clear_error(&err);
    return fail(why);
  }
  return ok();
}

// A JavaScript string literal for any text: quotes, backslashes, control characters and the two
// line separators that end a JavaScript line are escaped.
std::string jsString(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f || c == '<' || c == '>') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else if (c == 0xe2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xa8 || static_cast<unsigned char>(text[i + 2]) == 0xa9)) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// ---- the host ------------------------------------------------------------------------------

struct Host {
  WindowSpec spec;
  fs::path downloads;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool firstLoadDone = false;
  std::optional<std::string> asyncErr;  // the first failure; later ones are ignored

  void failWindow(std::string message) {
    if (!asyncErr) asyncErr = std::move(message);
    if (window) gtk_widget_destroy(window);
  }

  bool sameOrigin(const std::string& uri) const {
    if (uri == "about:blank") return true;
    std::string inner = uri;
    if (inner.rfind("blob:", 0) == 0) inner = inner.substr(5);
    auto o = originOf(inner);
    return o && *o == originOf(spec.origin + "/").value_or("");
  }

  // Only the page's own https reference links ever leave the program, and only to the desktop's
  // browser. A refusal or a browser that cannot be started is not silent: the page shows the
  // address so the user can copy it.
  void openOutside(const std::string& uri) {
    bool listed = false;
    for (const auto& link : spec.externalLinks) listed = listed || link == uri;
    if (!listed || !isHttpsAddress(uri)) {
      tellPage(uri, "refused", "");
      return;
    }
    Status opened = spec.openExternal ? spec.openExternal(uri) : defaultOpenExternal(uri);
    if (!opened) {
      std::cerr << "open in browser failed: " << opened.error().message << "\n";
      tellPage(uri, "no-browser", opened.error().message);
    }
  }

  void tellPage(const std::string& uri, const char* kind, const std::string& detail) {
    if (!view) return;
    std::string script = "if (typeof window.linkNotOpened === 'function') window.linkNotOpened(" + jsString(uri) + ", " +
                         jsString(kind) + ", " + jsString(detail) + ");";
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
};

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) {
  auto* host = static_cast<Host*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      std::string uri = webkit_uri_request_get_uri(request);
      if (host->sameOrigin(uri) || uri.rfind("data:", 0) == 0) {
        webkit_policy_decision_use(decision);
      } else {
        // The main view stays on the program's own origin; a link that points out is refused.
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      host->openOutside(uri);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* resp = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_mime_type_supported(resp)) {
        webkit_policy_decision_download(decision);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

// A page that asks for a new view gets none: new windows were already handled by the policy above.
GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* host = static_cast<Host*>(data);
  if (action) host->openOutside(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  return nullptr;
}

gboolean onDecideDestination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* host = static_cast<Host*>(data);
  std::string why;
  if (!makeOwnerOnlyDirs(host->downloads, why)) {
    std::cerr << "download refused: cannot create the download folder: " << why << "\n";
    webkit_download_cancel(download);
    return TRUE;
  }
  auto path = reserveDownloadPath(host->downloads, safeFileName(suggested));
  if (!path) {
    std::cerr << "download refused: no free file name in " << host->downloads << "\n";
    webkit_download_cancel(download);
    return TRUE;
  }
  gchar* uri = g_filename_to_uri(path->c_str(), nullptr, nullptr);
  // The name was reserved by creating an empty owner-only file; WebKit replaces it with the data.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void chmodDestination(WebKitDownload* download) {
  const char* dest = webkit_download_get_destination(download);
  if (!dest) return;
  gchar* file = g_filename_from_uri(dest, nullptr, nullptr);
  if (file) {
    ::chmod(file, 0600);
    g_free(file);
  }
}

void onCreatedDestination(WebKitDownload* download, gchar*, gpointer) { chmodDestination(download); }

void onDownloadFinished(WebKitDownload* download, gpointer) { chmodDestination(download); }

void onDownloadFailed(WebKitDownload* download, GError* error, gpointer) {
  std::cerr << "download failed: " << (error ? error->message : "unknown error") << "\n";
  // Leave no empty placeholder behind for a download that never arrived.
  const char* dest = webkit_download_get_destination(download);
  if (!dest) return;
  gchar* file = g_filename_from_uri(dest, nullptr, nullptr);
  if (file) {
    struct stat st {};
    if (::stat(file, &st) == 0 && st.st_size == 0) ::unlink(file);
    g_free(file);
  }
}

void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), data);
  g_signal_connect(download, "created-destination", G_CALLBACK(onCreatedDestination), data);
  g_signal_connect(download, "finished", G_CALLBACK(onDownloadFinished), data);
  g_signal_connect(download, "failed", G_CALLBACK(onDownloadFailed), data);
}

// The page is the whole program, so the view's own navigation has no place in its context menu:
// Back would leave the page for an empty view, Reload and Stop can cut a save short, and opening a
// frame, image or media element "in a new window" would only try to leave the program.
bool isNavigationEntry(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      return true;
    default:
      return false;
  }
}

// Drops the navigation entries and the separators they leave at the ends or side by side; an
// empty menu is not shown at all (TRUE stops the default menu).
gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* l = items; l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    if (isNavigationEntry(webkit_context_menu_item_get_stock_action(item))) webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);
  items = g_list_copy(webkit_context_menu_get_items(menu));
  bool lastWasSeparator = true;  // a separator at the top is dropped too
  WebKitContextMenuItem* trailing = nullptr;
  for (GList* l = items; l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    bool separator = webkit_context_menu_item_is_separator(item);
    if (separator && lastWasSeparator) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    lastWasSeparator = separator;
    trailing = separator ? item : nullptr;
  }
  g_list_free(items);
  if (trailing) webkit_context_menu_remove(menu, trailing);
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<Host*>(data)->firstLoadDone = true;
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* host = static_cast<Host*>(data);
  if (host->firstLoadDone) return FALSE;
  // Cancelled loads and loads turned into downloads are not failures of the interface.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return FALSE;
  }
  host->failWindow(std::string("navigate to local OASIS-E2 interface failed: ") + (error ? error->message : "") +
                   " (" + (uri ? uri : "") + ")");
  return TRUE;
}

void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* host = static_cast<Host*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  if (!host->firstLoadDone) {
    host->failWindow("the web engine failed to start (its web process ended)");
    return;
  }
  // A crash after the page was up: show the page again rather than a dead window. The draft
  // autosave keeps at most the last second of typing at risk.
  std::cerr << "web process ended unexpectedly; reloading the interface\n";
  webkit_web_view_load_uri(view, host->spec.url.c_str());
}

void onDestroy(GtkWidget*, gpointer data) {
  auto* host = static_cast<Host*>(data);
  host->window = nullptr;
  gtk_main_quit();
}

// The source stays installed (a second signal while closing finds no window and does nothing);
// run() removes it exactly once after the main loop, so GLib never sees a stale source id.
gboolean onTerminateSignal(gpointer data) {
  auto* host = static_cast<Host*>(data);
  if (host->window) gtk_widget_destroy(host->window);
  return G_SOURCE_CONTINUE;
}

void setIcon(GtkWindow* window, const std::string& png) {
  if (png.empty()) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return;
  GError* err = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), &err) &&
      gdk_pixbuf_loader_close(loader, &err)) {
    GdkPixbuf* pix = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pix) {
      GList* list = nullptr;
      for (int size : {16, 32, 48, 64, 128, 256}) {
        list = g_list_append(list, gdk_pixbuf_scale_simple(pix, size, size, GDK_INTERP_BILINEAR));
      }
      gtk_window_set_icon_list(window, list);
      g_list_free_full(list, g_object_unref);
    }
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_clear_error(&err);
  g_object_unref(loader);
}

class GtkWindowHost final : public WindowHost {
 public:
  Status run(const WindowSpec& spec) override {
    // The window class and the desktop entry's StartupWMClass both say "halvane".
    g_set_prgname("halvane");
    g_set_application_name("KAVEL Halvane");
    int argc = 0;
    char** argv = nullptr;
    if (!gtk_init_check(&argc, &argv)) {
      const char* display = std::getenv("DISPLAY");
      const char* wayland = std::getenv("WAYLAND_DISPLAY");
      std::string which = (display && *display) ? std::string("DISPLAY=") + display
                          : (wayland && *wayland) ? std::string("WAYLAND_DISPLAY=") + wayland
                                                  : std::string("neither DISPLAY nor WAYLAND_DISPLAY is set");
      return fail("cannot open a display for the application window (" + which + ")");
    }

    Host host;
    host.spec = spec;
    host.downloads = spec.downloadDir.empty() ? defaultDownloadDir() : spec.downloadDir;

    std::string why;
    if (spec.profileDir.empty()) {
      return fail("the web profile folder is unavailable (LOCALAPPDATA, XDG_DATA_HOME and HOME are unset); "
                  "refusing to store the web profile in a shared temporary directory");
    }
    if (!makeOwnerOnlyDirs(spec.profileDir / "data", why) || !makeOwnerOnlyDirs(spec.profileDir / "cache", why)) {
      return fail("create web profile directory: " + why);
    }

    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", (spec.profileDir / "data").c_str(), "base-cache-directory",
        (spec.profileDir / "cache").c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context),
                                                 (spec.profileDir / "data" / "cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_signal_connect(context, "download-started", G_CALLBACK(onDownloadStarted), &host);

    host.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(host.window), spec.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(host.window), spec.width, spec.height);
    setIcon(GTK_WINDOW(host.window), spec.iconPng);
    g_signal_connect(host.window, "destroy", G_CALLBACK(onDestroy), &host);

    host.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    g_object_unref(context);  // the view holds its own reference
    WebKitSettings* settings = webkit_web_view_get_settings(host.view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    g_signal_connect(host.view, "decide-policy", G_CALLBACK(onDecidePolicy), &host);
    g_signal_connect(host.view, "create", G_CALLBACK(onCreate), &host);
    g_signal_connect(host.view, "context-menu", G_CALLBACK(onContextMenu), &host);
    g_signal_connect(host.view, "load-changed", G_CALLBACK(onLoadChanged), &host);
    g_signal_connect(host.view, "load-failed", G_CALLBACK(onLoadFailed), &host);
    g_signal_connect(host.view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), &host);

    // The view fills the window's client area and follows every resize (GtkWindow is a bin).
    gtk_container_add(GTK_CONTAINER(host.window), GTK_WIDGET(host.view));
    guint sigterm = g_unix_signal_add(SIGTERM, onTerminateSignal, &host);
    guint sigint = g_unix_signal_add(SIGINT, onTerminateSignal, &host);

    webkit_web_view_load_uri(host.view, spec.url.c_str());
    gtk_widget_show_all(host.window);
    gtk_widget_grab_focus(GTK_WIDGET(host.view));
    gtk_main();

    g_source_remove(sigterm);
    g_source_remove(sigint);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    if (host.asyncErr) return fail(*host.asyncErr);
    return ok();
  }

  void showMessage(const std::string& title, const std::string& text) override {
    std::cerr << title << ": " << text << "\n";
    int argc = 0;
    char** argv = nullptr;
    if (!gtk_init_check(&argc, &argv)) return;
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                               text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_icon_name(GTK_WINDOW(dialog), "dialog-error");
    // GTK 3 message dialogs no longer draw the icon of their message type; the error icon is put
    // back in front of the text so that the failure reads as one at a glance.
    GtkWidget* message = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    GtkWidget* row = message ? gtk_widget_get_parent(message) : nullptr;
    if (row && GTK_IS_BOX(row)) {
      GtkWidget* icon = gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG);
      g_object_set(icon, "use-fallback", TRUE, nullptr);
      gtk_widget_set_name(icon, "error-icon");
      gtk_widget_set_valign(icon, GTK_ALIGN_START);
      gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
      gtk_box_reorder_child(GTK_BOX(row), icon, 0);
      gtk_widget_show(icon);
    }
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }
};

}  // namespace

std::unique_ptr<WindowHost> makeNativeWindowHost() { return std::make_unique<GtkWindowHost>(); }

}  // namespace halvane::platform
