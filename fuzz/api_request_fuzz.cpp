// Every API action's request decoding through the real dispatcher, on a private store: the first
// byte picks the action, the rest is the body, sent with a valid session as the page sends it.
// No answer may be a server error, and every JSON answer must be one JSON value.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "host/application.h"
#include "host/dispatcher.h"
#include "host/routes.h"
#include "rules/catalog.h"
#include "util/embedded_files.h"

using namespace halvane;

namespace {

struct World {
  std::unique_ptr<store::Store> store;
  rules::Catalog catalog;
  std::unique_ptr<host::Application> app;
  std::unique_ptr<host::Dispatcher> dispatcher;
  std::size_t calls = 0;
};

World& world() {
  static World* w = [] {
    auto* made = new World;
    const auto& root = fuzzing::privateProfile();
    auto store = store::newStore(root / "data", platform::defaultPlatform());
    if (!store) fuzzing::fault("cannot create the fuzz store");
    made->store = std::move(*store);
    auto text = util::embeddedFile("catalog.json");
    if (!text) fuzzing::fault("no embedded catalog");
    auto catalog = rules::parseCatalog(*text);
    if (!catalog) fuzzing::fault("the embedded catalog does not parse");
    made->catalog = std::move(*catalog);
    made->app.reset(new host::Application{*made->store, made->catalog, std::string(64, 'a'), "http://127.0.0.1:4242", "4242"});
    made->dispatcher = std::make_unique<host::Dispatcher>(*made->app);
    return made;
  }();
  return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  World& w = world();
  // A store that only grows would make every later call slower: start afresh now and then.
  if (++w.calls % 2000 == 0) std::filesystem::remove(w.store->path);
  const auto table = host::routes();
  const host::Route& route = table[data[0] % table.size()];
  const std::string path = "/api/" + std::string(route.action);

  host::HttpRequest request;
  request.method = "POST";
  request.target = path;
  request.headers.items = {{"Host", "127.0.0.1:4242"},
                           {"Origin", w.app->base},
                           {"X-OASIS-Session", w.app->token},
                           {"Content-Type", route.body == host::Body::rawZip ? "application/zip" : "application/json"}};
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t limit = w.dispatcher->bodyLimit(request, path);
  if (body.size() > limit) {
    body = body.substr(0, limit);
    request.bodyTooLarge = true;
  }
  request.body = std::string(body);
  request.headers.items.emplace_back("Content-Length", std::to_string(size - 1));

  const host::HttpResponse response = w.dispatcher->dispatch(request, path);
  fuzzing::expect(response.status < 500, "a server error answered a request");
  for (const auto& [name, value] : response.headers) {
    if (name == "Content-Type" && value.starts_with("application/json")) {
      fuzzing::expect(nlohmann::json::accept(response.body), "a JSON answer that is not JSON");
    }
  }
  return 0;
}
