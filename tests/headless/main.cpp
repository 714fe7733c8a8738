// halvane-headless: the program's real start-up with the headless window host, for tests.
//   stdout line 1: the window address (http://127.0.0.1:<port>/?desktop=1&native=1#session=<token>)
//   stdin commands, one per line, each answered with one line:
//     fail-writes on | fail-writes off   every store write fails (or works again)  -> "ok"
//     fail-renames on | fail-renames off the final replace of a store write fails  -> "ok"
//     fail-protect on | fail-protect off encryption of the store fails             -> "ok"
//     ping                                                                         -> "ok"
//   Ends like a closed window when stdin ends or SIGTERM/SIGINT arrives.
#include <string>
#include <string_view>

#include "host/launch.h"
#include "platform/platform.h"
#include "support/fault_injection.h"
#include "support/headless_host.h"

using halvane::platform::Fault;

int main() {
  // Before any thread exists, so only the host's signalfd ever sees these signals.
  halvane::platform::blockTerminationSignals();

  static halvane::platform::FaultInjectingPlatform faults(halvane::platform::defaultPlatform());
  auto host = halvane::platform::makeHeadlessWindowHost([](std::string_view line) -> std::string {
    struct Switch {
      std::string_view name;
      Fault fault;
    };
    static constexpr Switch kSwitches[] = {
        {"fail-writes", Fault::write}, {"fail-renames", Fault::rename}, {"fail-protect", Fault::protect}};
    if (line == "ping") return "ok";
    for (const auto& s : kSwitches) {
      if (line == std::string(s.name) + " on") {
        faults.setFailing(s.fault, true);
        return "ok";
      }
      if (line == std::string(s.name) + " off") {
        faults.setFailing(s.fault, false);
        return "ok";
      }
    }
    return "unknown command: " + std::string(line);
  });
  halvane::host::LaunchOptions options;
  options.platform = &faults;
  return halvane::host::runMain(*host, options);
}
