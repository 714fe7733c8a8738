#pragma once
// The lifecycle lab's two API actions: lifecycle_lab (a JSON action) and lifecycle_download (writes
// the test file itself).
#include "host/application.h"
#include "host/dispatcher.h"
#include "host/http_server.h"

namespace halvane::host {

Reply lifecycleLabAction(const Application& app, const ApiBody& body);

// 200 with the file, Content-Disposition naming it and X-OASIS-Submission-Allowed "false", or a
// JSON failure.
HttpResponse lifecycleDownloadAction(const Application& app, const HttpRequest& request);

}  // namespace halvane::host
