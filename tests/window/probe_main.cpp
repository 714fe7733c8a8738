// Test probe: runs the product's window host on an arbitrary loopback page, so the window tests can
// exercise downloads and new-window requests without the rest of the program.
//   halvane-window-probe URL ORIGIN PROFILE_DIR DOWNLOAD_DIR
//   halvane-window-probe --message TITLE TEXT      (shows the start-up error dialog)
// Prints "external <url>" for every address the host hands to the desktop browser (nothing is
// opened), and exits 0 when the window is closed.
#include <iostream>
#include <string>

#include "platform/window_host.h"

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--message") {  // the start-up error dialog alone
    halvane::platform::makeNativeWindowHost()->showMessage(argv[2], argv[3]);
    return 0;
  }
  if (argc != 5) {
    std::cerr << "usage: halvane-window-probe URL ORIGIN PROFILE_DIR DOWNLOAD_DIR\n";
    return 2;
  }
  halvane::platform::WindowSpec spec;
  spec.title = "Halvane window probe";
  spec.url = argv[1];
  spec.origin = argv[2];
  spec.profileDir = argv[3];
  spec.downloadDir = argv[4];
  spec.externalLinks = {"https://www.cms.gov/medicare/quality/home-health", "https://www.cms.gov/no-browser-probe"};
  // The second listed address stands for a desktop without a browser: opening it fails.
  spec.openExternal = [](const std::string& url) -> halvane::Status {
    std::cout << "external " << url << std::endl;
    if (url.find("no-browser") != std::string::npos) return halvane::fail("no desktop browser in this probe");
    return halvane::ok();
  };
  auto host = halvane::platform::makeNativeWindowHost();
  auto status = host->run(spec);
  if (!status) {
    std::cerr << status.error().message << "\n";
    return 1;
  }
  return 0;
}
