// The window host of a build configured without the GTK window (HALVANE_WINDOW=OFF): the program
// still links and starts its server, then reports that it has no window to show.
#include <cstdio>

#include "platform/window_host.h"

namespace halvane::platform {
namespace {

class NoWindowHost final : public WindowHost {
 public:
  Status run(const WindowSpec&) override {
    return fail("this build has no application window (configured with HALVANE_WINDOW=OFF)");
  }
  void showMessage(const std::string& title, const std::string& text) override {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
  }
};

}  // namespace

std::unique_ptr<WindowHost> makeNativeWindowHost() { return std::make_unique<NoWindowHost>(); }

}  // namespace halvane::platform
