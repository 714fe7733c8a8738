#include "host/launch.h"

#include <cstdio>
#include <iostream>
#include <memory>

#include "host/application.h"
#include "util/embedded_files.h"
#include "host/http_server.h"
#include "host/router.h"
#include "rules/catalog.h"
#include "store/store.h"

namespace halvane::host {

Status launch(platform::WindowHost& host, const LaunchOptions& options) {
  platform::Platform& os = options.platform ? *options.platform : platform::defaultPlatform();

  // The catalog, from the program's own embedded copy.
  auto catalogText = util::embeddedFile("catalog.json");
  if (!catalogText) return fail("read embedded file catalog.json: file does not exist");
  auto catalog = rules::parseCatalog(*catalogText);
  if (!catalog) return fail(wrap("load question catalog: ", catalog.error()));

  // The data folder; never a temporary or shared one.
  std::filesystem::path dataDir = platform::defaultDataDir();
  if (dataDir.empty()) return fail(std::string(platform::kNoDataDirMessage));

  // The store (creates the folder; does not read the file).
  auto store = store::newStore(dataDir, os);
  if (!store) return std::unexpected(store.error());

  // One process per profile: the lock is held until this function returns.
  auto lock = os.lockProfile((*store)->path.parent_path());
  if (!lock) return fail(std::string(kLockMessage));
  // With the lock held no write is under way: copies left by a killed write are only waste.
  store::removeStaleTemporaries(**store);

  // The session token that every API call must carry.
  auto token = platform::randomHex(os, 32);
  if (!token) return std::unexpected(token.error());

  // The loopback listener; closed on every way out below (its destructor).
  auto listener = listenLoopback();
  if (!listener) return fail(wrap("start local application listener: ", listener.error()));

  // The application record, read-only from here on.
  std::string address = (*listener)->address();
  Application app{**store, *catalog, *token, "http://" + address, address.substr(address.rfind(':') + 1)};

  // The router (gate, API, web assets) and the server on threads of their own.
  auto server = makeHttpServer(**listener, makeRouter(app));
  server->start([](const Error& e) {
    std::fprintf(stderr, "server error: %s\n", e.message.c_str());
    std::fflush(stderr);
  });

  // The window, on this thread, until it closes.
  platform::WindowSpec spec;
  spec.title = std::string(kWindowTitle);
  spec.url = app.base + "/?desktop=1&native=1#session=" + app.token;
  spec.origin = app.base;
  if (auto icon = util::embeddedFile("oasis_icon.png")) spec.iconPng = std::string(*icon);
  spec.profileDir = platform::defaultWebProfileDir();
  // The public CMS pages the settings page links to; the window opens no other address outside.
  spec.externalLinks = {
      "https://www.cms.gov/medicare/quality/home-health/oasis-data-sets",
      "https://www.cms.gov/medicare/quality/home-health/oasis-data-submission-specifications",
      "https://www.cms.gov/medicare/quality/home-health/home-health-quality-reporting-requirements"};
  Status shown = host.run(spec);

  // Graceful shutdown: requests in progress get up to five seconds.
  server->shutdown(std::chrono::duration_cast<std::chrono::milliseconds>(kShutdownGrace));
  server.reset();

  // Release in the reverse order of acquisition: the listener here, the lock when it goes out
  // of scope.
  (*listener)->close();

  // A window that could not open is a start-up failure the user is shown.
  if (!shown) return fail(wrap("open embedded web view window: ", shown.error()));
  return ok();
}

int runMain(platform::WindowHost& host, const LaunchOptions& options) {
  platform::keepFreedMemoryForReuse();
  Status s = launch(host, options);
  if (!s) {
    host.showMessage(std::string(kStartErrorTitle), s.error().message);
    return 1;
  }
  return 0;
}

}  // namespace halvane::host
