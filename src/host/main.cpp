// The program: start-up with the native window.
#include "host/launch.h"
#include "platform/window_host.h"

int main() {
  auto host = halvane::platform::makeNativeWindowHost();
  return halvane::host::runMain(*host);
}
