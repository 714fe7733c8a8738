#pragma once
// The one handler of the loopback server: the host gate and security headers around the API
// dispatcher (paths under /api/) and the embedded web assets (everything else).
#include "host/application.h"
#include "host/http_server.h"

namespace halvane::host {

// `app` must outlive the router; it is only read.
Router makeRouter(const Application& app);

}  // namespace halvane::host
