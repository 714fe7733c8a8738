#pragma once
// The window-host seam. Start-up builds the window address and hands the main thread to a host;
// run() returns when the window has been destroyed (or at once with an error when it cannot open).
//
//   NativeWindowHost  (window_gtk.cpp)  GTK 3 window with a WebKitGTK 4.1 web view.
//   HeadlessWindowHost (headless_host.cpp) prints the address, reads test commands from stdin,
//                      returns when stdin ends or SIGTERM arrives. Used by tests only.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "util/error.h"

namespace halvane::platform {

struct WindowSpec {
  std::string title;                   // "KAVEL | Halvane v3.4.2"
  int width = 1340;
  int height = 900;
  std::string url;                     // base + "/?desktop=1&native=1#session=" + token
  std::string origin;                  // base ("http://127.0.0.1:<port>"); the view never leaves it
  std::string iconPng;                 // bytes of the embedded oasis_icon.png
  std::filesystem::path profileDir;    // web profile folder (cookies, local storage, cache)
  std::filesystem::path downloadDir;   // where page downloads land; empty: the user's download folder
  // The only addresses that window.open / target=_blank may hand to the desktop browser: the
  // page's own https reference links. Anything else is refused and the page is told so.
  std::vector<std::string> externalLinks;
  // Opens one of those addresses outside the program; an error (no browser could be started) is
  // reported to the page with the address to copy. Empty: the desktop's default browser. Tests
  // replace it so nothing leaves the machine.
  std::function<Status(const std::string& url)> openExternal;
};

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // Runs the window on the calling thread; returns when it has closed. Not thread-safe: call once,
  // from the main thread.
  virtual Status run(const WindowSpec& spec) = 0;
  // Shows a modal error message (and always writes it to standard error).
  virtual void showMessage(const std::string& title, const std::string& text) = 0;
};

// The product's window (GTK/WebKitGTK). Defined in window_gtk.cpp.
std::unique_ptr<WindowHost> makeNativeWindowHost();

}  // namespace halvane::platform
