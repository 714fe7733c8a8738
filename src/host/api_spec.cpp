// The specification tool actions: import_specs, inspect_synthetic_zip, export_dev_xml and
// save_mapping_review.
#include "host/api_handlers.h"
#include "host/security.h"
#include "spec/dev_xml.h"
#include "spec/mapping_review.h"
#include "spec/spec_import.h"
#include "spec/zip_inspector.h"
#include "util/json_parse.h"
#include "util/text.h"

namespace halvane::host {
namespace {

constexpr std::size_t kTestZipNameHeaderMax = 280;  // bytes; 281 or more is refused

std::string headerText(const ActionContext& ctx, std::string_view name) {
  auto value = ctx.request.headers.get(name);
  return value ? std::string(*value) : std::string();
}

}  // namespace

ActionReply importSpecsAction(const ActionContext& ctx) {
  // The archive comes raw: exactly this type, as written, with no parameters.
  if (ctx.request.headers.get("Content-Type").value_or("") != "application/zip") {
    return plainText(415, "Expected a ZIP file");
  }
  // A body cut at the limit is one byte over the archive limit, so the size check refuses it.
  auto package = spec::importSpecPackage(ctx.app.store, ctx.body.bytes, headerText(ctx, "X-OASIS-Filename"));
  if (!package) return failure(package.error());
  Reply reply = success();
  reply["package"] = spec::toJson(*package);
  return reply;
}

ActionReply inspectSyntheticZipAction(const ActionContext& ctx) {
  const std::string type = util::asciiLower(ctx.request.headers.get("Content-Type").value_or(""));
  if (!type.starts_with("application/zip")) return plainText(415, "Test ZIP content type required");
  if (ctx.body.tooLarge || ctx.body.bytes.size() > spec::kTestZipMaxBytes + 1) {
    return failure("Test ZIP exceeds local size limit");
  }
  const std::string name = headerText(ctx, "X-Test-Zip-Name");
  if (name.size() > kTestZipNameHeaderMax) return failure("Invalid test ZIP filename");
  Reply reply = success();
  reply["result"] = spec::toJson(spec::inspectSyntheticZIP(ctx.body.bytes, name));
  return reply;
}

ActionReply exportDevXmlAction(const ActionContext& ctx) {
  auto decoded = util::parseLeadingJson(ctx.body.bytes);
  if (ctx.body.tooLarge || !decoded || !decoded->value.is_string()) return failure("Invalid assessment ID");
  const std::string id = decoded->value.get<std::string>();
  // One assessment's document is quick to build: it is made under the store's lock rather than
  // from a copy of the whole store.
  auto xml = ctx.app.store.read(
      [&](const store::Data& data) { return spec::developmentXMLFor(data, id, ctx.app.catalog); });
  if (!xml) return failure(xml.error());
  HttpResponse response;
  response.headers = {{"Content-Type", "application/xml; charset=utf-8"},
                      {"Content-Disposition", "attachment; filename=\"" + std::string(spec::kDevXmlFilename) + "\""},
                      {"X-OASIS-Submission-Allowed", "false"}};
  response.body = std::move(*xml);
  return response;
}

ActionReply saveMappingReviewAction(const ActionContext& ctx) {
  auto input = spec::mappingReviewFromBody(ctx.body.bytes);
  if (!input) return failure(input.error());
  if (Status saved = spec::saveMappingReview(ctx.app.store, ctx.app.catalog, *input); !saved) return failure(saved.error());
  Reply reply = success();
  reply["notice"] = std::string(spec::kMappingNotice);
  return reply;
}

}  // namespace halvane::host
