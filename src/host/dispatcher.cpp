#include "host/dispatcher.h"

#include "host/api_lab.h"

#include <exception>
#include <utility>

#include "host/security.h"
#include "rules/validation.h"
#include "store/records.h"
#include "store/store.h"
#include "util/json_writer.h"
#include "util/text.h"

namespace halvane::host {
namespace {

using nlohmann::json;

constexpr std::string_view kTooLarge = "request body too large";
// Deeper nesting than any request of ours needs; it bounds the parser's memory on hostile input.
constexpr std::size_t kMaxDepth = 10'000;

// Builds the DOM of one JSON value, refusing absurd nesting, and keeps the parser's message.
class BoundedDom : public nlohmann::detail::json_sax_dom_parser<json> {
 public:
  using Base = nlohmann::detail::json_sax_dom_parser<json>;
  explicit BoundedDom(json& root) : Base(root, false) {}

  bool start_object(std::size_t n) { return enter() && Base::start_object(n); }
  bool end_object() { --depth_; return Base::end_object(); }
  bool start_array(std::size_t n) { return enter() && Base::start_array(n); }
  bool end_array() { --depth_; return Base::end_array(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    message_ = ex.what();
    // The library prefixes its own exception id ("[json.exception.parse_error.101] ").
    if (!message_.empty() && message_.front() == '[') {
      auto close = message_.find("] ");
      if (close != std::string::npos) message_.erase(0, close + 2);
    }
    return false;
  }
  const std::string& message() const { return message_; }

 private:
  bool enter() {
    if (++depth_ > kMaxDepth) {
      message_ = "JSON nesting too deep";
      return false;
    }
    return true;
  }
  std::size_t depth_ = 0;
  std::string message_;
};

std::string_view typeName(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::string: return "a text";
    case json::value_t::array: return "a list";
    case json::value_t::object: return "an object";
    default: return "a number";
  }
}

// "first must be a text, not a number"; "the request must be an object, not a list".
std::unexpected<Error> typeError(std::string_view what, const json& got, std::string_view expected) {
  std::string m(what.empty() ? std::string_view("the request") : what);
  m.append(" must be ").append(expected).append(", not ").append(typeName(got));
  return fail(std::move(m));
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-16 code unit of a "\uXXXX" escape starting at `at`, or -1.
int escapedUnit(std::string_view s, std::size_t at) {
  if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t k = at + 2; k < at + 6; ++k) {
    int h = hexValue(s[k]);
    if (h < 0) return -1;
    unit = unit * 16 + h;
  }
  return unit;
}

// A page's JSON.stringify writes a lone surrogate (half of a pasted emoji, say) as a "\ud83d"
// escape, which is valid JSON but not a valid code point. Rather than refusing the user's whole
// save, such escapes become U+FFFD, as every other undecodable character does in this program.
std::string replaceLoneSurrogates(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool inString = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (!inString) {
      inString = c == '"';
      out.push_back(c);
      continue;
    }
    if (c == '"') {
      inString = false;
      out.push_back(c);
      continue;
    }
    if (c != '\\' || i + 1 >= s.size()) {
      out.push_back(c);
      continue;
    }
    int unit = escapedUnit(s, i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      int next = escapedUnit(s, i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(s.substr(i, 12));
        i += 11;
      } else {
        out.append("\\ufffd");
        i += 5;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out.append("\\ufffd");
      i += 5;
    } else {
      out.push_back(c);  // any other escape: copy the backslash and the escaped character
      out.push_back(s[++i]);
    }
  }
  return out;
}

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Where the first value of `s` ends. Only called on text whose first value parsed, so the
// grammar needs no error handling; it follows the parser's own stopping points exactly.
std::size_t valueEnd(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n && isJsonSpace(s[i])) ++i;
  if (i >= n) return n;
  auto skipString = [&](std::size_t at) {  // at: the opening quote; returns past the closing one
    ++at;
    while (at < n && s[at] != '"') at += s[at] == '\\' ? 2 : 1;
    return std::min(at + 1, n);
  };
  const char c = s[i];
  if (c == '{' || c == '[') {
    std::size_t depth = 0;
    while (i < n) {
      const char d = s[i];
      if (d == '"') {
        i = skipString(i);
        continue;
      }
      if (d == '{' || d == '[') ++depth;
      if ((d == '}' || d == ']') && --depth == 0) return i + 1;
      ++i;
    }
    return n;
  }
  if (c == '"') return skipString(i);
  if (c == 't' || c == 'n') return std::min(i + 4, n);
  if (c == 'f') return std::min(i + 5, n);
  if (i < n && s[i] == '-') ++i;
  if (i < n && s[i] == '0') {
    ++i;
  } else {
    while (i < n && isDigit(s[i])) ++i;
  }
  if (i + 1 < n && s[i] == '.' && isDigit(s[i + 1])) {
    ++i;
    while (i < n && isDigit(s[i])) ++i;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < n && isDigit(s[j])) {
      i = j;
      while (i < n && isDigit(s[i])) ++i;
    }
  }
  return i;
}

bool contentAfterValue(std::string_view s) {
  for (std::size_t i = valueEnd(s); i < s.size(); ++i) {
    if (!isJsonSpace(s[i])) return true;
  }
  return false;
}

Result<json> parseOne(std::string_view bytes) {
  json value;
  BoundedDom dom(value);
  bool ok = false;
  try {
    ok = json::sax_parse(bytes.begin(), bytes.end(), &dom, json::input_format_t::json, /*strict=*/false);
  } catch (const std::exception& e) {
    return fail(std::string("invalid JSON: ") + e.what());
  }
  if (!ok) return fail(dom.message().empty() ? std::string("invalid JSON") : dom.message());
  return value;
}

char firstNonSpace(std::string_view s) {
  for (char c : s) {
    if (!isJsonSpace(c)) return c;
  }
  return '\0';
}

// -- the actions this dispatcher does itself ------------------------------------------------------

Reply unsupported(const Application&, const ApiBody&) { return failure(kUnsupported); }

HttpResponse unsupportedRaw(const Application&, const HttpRequest&) { return jsonResponse(failure(kUnsupported)); }

HttpResponse unsupportedPdf(const Application&, const PrintRequest&) { return jsonResponse(failure(kUnsupported)); }

Reply savePatientAction(const Application& app, const ApiBody& body) {
  auto object = readObject(body);
  if (!object) return failure(object.error().message);
  store::PatientFields fields;
  struct Member {
    std::string_view name;
    std::string* target;
    std::size_t limit;
  };
  const Member members[] = {
      {"id", &fields.id, 0},
      {"first", &fields.first, store::kFirstNameMax},
      {"last", &fields.last, store::kLastNameMax},
      {"patient_id", &fields.patientId, store::kPatientIdMax},
      {"dob", &fields.dob, store::kDobMax},
  };
  for (const auto& m : members) {
    auto text = textMember(*object, m.name);
    if (!text) return failure(text.error().message);
    *m.target = m.limit == 0 ? std::move(*text) : util::trimAndCut(*text, m.limit);
  }
  if (fields.first.empty() || fields.last.empty()) return failure("First and last names are required.");
  auto id = store::savePatient(app.store, fields);
  if (!id) return failure(id.error().message);
  Reply reply = success();
  reply["id"] = *id;
  return reply;
}

Reply saveSettingsAction(const Application& app, const ApiBody& body) {
  auto object = readObject(body);
  if (!object) return failure(object.error().message);
  // Every member must be a text, used or not: the settings are a map of texts.
  for (const auto& [key, value] : object->items()) {
    if (!value.is_string() && !value.is_null()) {
      return failure(typeError(key, value, "a text").error().message);
    }
  }
  auto agency = textMember(*object, "agency");
  auto ccn = textMember(*object, "ccn");
  auto saved = store::saveSettings(app.store, util::trimAndCut(*agency, store::kAgencyMax),
                                   util::trimAndCut(*ccn, store::kCcnMax));
  if (!saved) return failure(saved.error().message);
  return success();
}

Reply deletePatientAction(const Application& app, const ApiBody& body) {
  auto id = readText(body);
  if (!id) return failure(id.error().message);
  auto done = store::deletePatient(app.store, *id);
  if (!done) return failure(done.error().message);
  return success();
}

Reply saveAssessmentAction(const Application& app, const ApiBody& body) {
  auto object = readObject(body);
  if (!object) return failure(object.error().message);
  store::AssessmentInput input;
  auto id = textMember(*object, "id");
  if (!id) return failure(id.error().message);
  auto patientId = textMember(*object, "patientId");
  if (!patientId) return failure(patientId.error().message);
  input.id = std::move(*id);
  input.patientId = std::move(*patientId);
  if (auto it = object->find("values"); it != object->end()) {
    if (!it->is_object() && !it->is_null()) return failure(typeError("values", *it, "an object").error().message);
    if (it->is_object()) input.values = std::move(*it);
  }
  if (input.values.is_null()) input.values = json::object();
  auto saved = store::saveAssessment(app.store, app.catalog, input);
  if (!saved) return failure(saved.error().message);
  Reply reply = success();
  reply["id"] = saved->id;
  reply["issues"] = saved->issues;
  return reply;
}

Reply deleteAssessmentAction(const Application& app, const ApiBody& body) {
  auto id = readText(body);
  if (!id) return failure(id.error().message);
  auto done = store::deleteAssessment(app.store, *id);
  if (!done) return failure(done.error().message);
  return success();
}

Reply validateAssessmentAction(const Application& app, const ApiBody& body) {
  auto id = readText(body);
  if (!id) return failure(id.error().message);
  auto data = app.store.read();
  if (!data) return failure(data.error().message);
  const store::Assessment* assessment = nullptr;
  for (const auto& a : data->assessments) {
    if (a.id == *id) {
      assessment = &a;
      break;
    }
  }
  if (!assessment) return failure("Assessment not found.");
  store::Patient nobody;
  const store::Patient* patient = &nobody;
  for (const auto& p : data->patients) {
    if (p.id == assessment->patientId) {
      patient = &p;
      break;
    }
  }
  Reply reply = success();
  reply["issues"] = rules::validate(*assessment, *patient, app.catalog);
  reply["notice"] = kValidationNotice;
  return reply;
}

}  // namespace

// -- replies and writing --------------------------------------------------------------------------

Reply success() { return Reply{{"ok", true}}; }

Reply failure(std::string_view text) { return Reply{{"error", std::string(text)}, {"ok", false}}; }

void writeJSON(HttpResponse& response, const Json& value) {
  response.status = 200;
  setHeader(response, "Content-Type", "application/json; charset=utf-8");
  response.body = util::writeJson(value);
  response.body.push_back('\n');
}

void writeJSON(HttpResponse& response, const Reply& reply) {
  // Written member by member (the map iterates in ascending key order) so a large reply such as
  // get_state is not copied into one more document first.
  response.status = 200;
  setHeader(response, "Content-Type", "application/json; charset=utf-8");
  std::string& out = response.body;
  out.assign("{");
  bool first = true;
  for (const auto& [key, value] : reply) {
    if (!first) out.push_back(',');
    first = false;
    util::appendJsonString(out, key);
    out.push_back(':');
    out.append(util::writeJson(value));
  }
  out.append("}\n");
}

HttpResponse jsonResponse(const Reply& reply) {
  HttpResponse response;
  writeJSON(response, reply);
  return response;
}

// -- decoding -------------------------------------------------------------------------------------

Result<json> readValue(const ApiBody& body, bool* followedByContent) {
  if (body.tooLarge) return fail(std::string(kTooLarge));
  auto value = parseOne(body.bytes);
  if (!value && value.error().message.find("surrogate") != std::string::npos) {
    std::string repaired = replaceLoneSurrogates(body.bytes);
    value = parseOne(repaired);
    if (value && followedByContent) *followedByContent = contentAfterValue(repaired);
    return value;
  }
  if (value && followedByContent) *followedByContent = contentAfterValue(body.bytes);
  return value;
}

Result<std::string> readText(const ApiBody& body) {
  auto value = readValue(body);
  if (!value) return std::unexpected(value.error());
  if (!value->is_string()) return typeError("", *value, "a text");
  return value->get<std::string>();
}

Result<json> readObject(const ApiBody& body) {
  auto value = readValue(body);
  if (!value) return std::unexpected(value.error());
  if (!value->is_object()) return typeError("", *value, "an object");
  return std::move(*value);
}

Result<std::string> textMember(const json& object, std::string_view name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::string();
  if (!it->is_string()) return typeError(name, *it, "a text");
  return it->get<std::string>();
}

Status refuseUnknownMembers(const json& object, const std::vector<std::string_view>& known) {
  for (const auto& [key, value] : object.items()) {
    bool found = false;
    for (auto k : known) found = found || k == key;
    if (!found) return fail("unknown member \"" + key + "\"");
  }
  return ok();
}

Result<PrintRequest> decodePrintRequest(const ApiBody& body) {
  const auto invalid = [] { return fail("Invalid print request"); };
  auto value = readValue(body);
  if (!value) {
    // A text whose content cannot be decoded is a bad id rather than a bad request shape.
    const std::string& m = value.error().message;
    if (!body.tooLarge && firstNonSpace(body.bytes) == '"' &&
        (m.find("UTF-8") != std::string::npos || m.find("surrogate") != std::string::npos)) {
      return fail("Invalid assessment ID");
    }
    return invalid();
  }
  PrintRequest request;
  if (value->is_string()) {
    request.id = value->get<std::string>();
    request.mode = "full";
  } else if (value->is_object()) {
    auto id = textMember(*value, "id");
    auto mode = textMember(*value, "mode");
    if (!id || !mode) return invalid();
    request.id = std::move(*id);
    request.mode = std::move(*mode);
    if (auto it = value->find("findings"); it != value->end() && !it->is_null()) {
      if (!it->is_array()) return invalid();
      std::vector<PrintFindingInput> findings;
      findings.reserve(it->size());
      for (const auto& f : *it) {
        if (f.is_null()) {
          findings.emplace_back();
          continue;
        }
        if (!f.is_object()) return invalid();
        auto code = textMember(f, "code");
        auto editId = textMember(f, "editId");
        auto severity = textMember(f, "severity");
        auto message = textMember(f, "message");
        if (!code || !editId || !severity || !message) return invalid();
        findings.push_back({std::move(*code), std::move(*editId), std::move(*severity), std::move(*message)});
      }
      request.findings = std::move(findings);
    }
    static constexpr std::string_view kModes[] = {"full", "blank", "missing", "summary", "validation"};
    bool known = false;
    for (auto m : kModes) known = known || request.mode == m;
    if (!known) request.mode = "full";
  } else {
    return invalid();
  }
  if (request.id.empty()) return fail("Assessment ID required");
  return request;
}

// -- the dispatcher -------------------------------------------------------------------------------

Dispatcher::Dispatcher(const Application& app) : app_(app) {
  catalogItems_ = rules::itemsToJson(app.catalog);
  sections_ = app.catalog.sections;

  const JsonAction getState = [this](const Application& a, const ApiBody&) -> Reply {
    auto data = a.store.read();
    if (!data) return failure(data.error().message);
    Reply reply = success();
    reply["data"] = store::toJson(*data);
    reply["catalog"] = catalogItems_;
    reply["sections"] = sections_;
    reply["catalogVersion"] = kCatalogVersion;
    return reply;
  };

  // Body limit, then the handler. Actions whose feature is not built yet answer "Unsupported
  // operation" but keep their real limit, so a large request is read exactly as it will be later.
  routes_ = {
      {"get_state", {0, getState, nullptr}},
      {"save_patient", {kJsonBodyLimit, savePatientAction, nullptr}},
      {"save_settings", {kJsonBodyLimit, saveSettingsAction, nullptr}},
      {"delete_patient", {kJsonBodyLimit, deletePatientAction, nullptr}},
      {"save_assessment", {kJsonBodyLimit, saveAssessmentAction, nullptr}},
      {"delete_assessment", {kJsonBodyLimit, deleteAssessmentAction, nullptr}},
      {"validate_assessment", {kJsonBodyLimit, validateAssessmentAction, nullptr}},
      {"save_mapping_review", {kJsonBodyLimit, unsupported, nullptr}},
      {"backup_create", {0, unsupported, nullptr}},
      {"backup_restore", {kRestoreBodyLimit, unsupported, nullptr}},
      {"lifecycle_lab", {kJsonBodyLimit, lifecycleLabAction, nullptr}},
      {"lifecycle_download", {kJsonBodyLimit, nullptr, lifecycleDownloadAction}},
      {"export_dev_xml", {kJsonBodyLimit, nullptr, unsupportedRaw}},
  };
  zipRoutes_ = {
      {"inspect_synthetic_zip", {kInspectZipBodyLimit, nullptr, unsupportedRaw}},
      {"import_specs", {kImportSpecsBodyLimit, nullptr, unsupportedRaw}},
  };
  exportPdf_ = unsupportedPdf;
}

const Dispatcher::Route* Dispatcher::route(std::string_view action) const {
  if (auto it = routes_.find(action); it != routes_.end()) return &it->second;
  return nullptr;
}

std::optional<HttpResponse> Dispatcher::refusal(const HttpRequestHead& head, std::string_view action) const {
  if (head.method != "POST") return plainText(405, "POST required");
  if (auto origin = head.headers.get("Origin"); origin && !origin->empty() && *origin != app_.base) {
    return plainText(403, "Origin denied");
  }
  auto session = head.headers.get(kSessionHeader);
  if (!session || !secretsEqual(*session, app_.token)) return plainText(403, "Session invalid");
  if (zipRoutes_.contains(action)) return std::nullopt;
  auto type = head.headers.get("Content-Type");
  if (!type || !type->starts_with("application/json")) return plainText(415, "JSON required");
  return std::nullopt;
}

std::size_t Dispatcher::bodyLimit(const HttpRequestHead& head, std::string_view path) const {
  if (!path.starts_with(kApiPrefix)) return 0;
  std::string_view action = path.substr(kApiPrefix.size());
  if (refusal(head, action)) return 0;
  if (auto it = zipRoutes_.find(action); it != zipRoutes_.end()) return it->second.limit;
  if (action.find('/') != std::string_view::npos) return 0;
  if (action == "export_pdf") return kJsonBodyLimit;
  if (const Route* r = route(action)) return r->limit;
  return 0;  // ping and unknown actions never read their body
}

HttpResponse Dispatcher::dispatch(const HttpRequest& request, std::string_view path) const {
  std::string_view action = path.substr(kApiPrefix.size());
  if (auto refused = refusal(request, action)) return std::move(*refused);
  try {
    if (auto it = zipRoutes_.find(action); it != zipRoutes_.end()) return it->second.raw(app_, request);
    if (action.find('/') != std::string_view::npos) return plainText(404, "404 page not found");
    if (action == "ping") return jsonResponse(success());
    const ApiBody body{request.body, request.bodyTooLarge};
    if (action == "export_pdf") {
      auto print = decodePrintRequest(body);
      if (!print) return jsonResponse(failure(print.error().message));
      return exportPdf_(app_, *print);
    }
    if (const Route* r = route(action); r && r->raw) return r->raw(app_, request);
    return jsonResponse(process(action, body));
  } catch (const std::exception&) {
    // Nothing a handler throws may take the connection down or leak internals to the page.
    return jsonResponse(failure("Unexpected server error"));
  } catch (...) {
    return jsonResponse(failure("Unexpected server error"));
  }
}

Reply Dispatcher::process(std::string_view action, const ApiBody& body) const {
  const Route* r = route(action);
  if (!r || !r->json) return failure(kUnsupported);
  return r->json(app_, r->limit == 0 ? ApiBody{} : body);
}

}  // namespace halvane::host
