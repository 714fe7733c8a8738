/*
 * Turns the catalog JSON into Item records and writes those records back as ordered JSON.
 * parseCatalog() parses the text and hands the document to catalogFromJson(), which runs
 * decodeItem() on each entry, and that in turn decodeShowIf() where a condition is present. A
 * `where` path such as items[3].showIf grows on the way down so that an error can name its place.
 * The first error ends the decoding, and the partly built Catalog is dropped.
 */
#include "rules/catalog.h"

#include "util/json_read.h"
#include "util/json_parse.h"
#include "util/json_writer.h"

namespace halvane::rules {
namespace {

using J = nlohmann::json;
using OJ = nlohmann::ordered_json;

Error typeError(const std::string& where, std::string_view expected, const J& found) {
  return util::decodeTypeError("", where, expected, found);
}

// Absent and null keep the default, as a decoder into a record does.
const J* member(const J& object, const char* key) { return util::presentMember(object, key); }

Status text(const J& o, const char* key, std::string& out, const std::string& where) {
  return util::readTextMember(o, key, out, where);
}

Status flag(const J& o, const char* key, bool& out, const std::string& where) {
  const J* v = member(o, key);
  if (!v) return ok();
  // A present value must be a JSON boolean; 1 or "true" is an error and is not converted.
  if (!v->is_boolean()) return fail(typeError(where + "." + key, "a boolean", *v));
  out = v->get<bool>();
  return ok();
}

Status texts(const J& o, const char* key, std::vector<std::string>& out, const std::string& where) {
  return util::readTextsMember(o, key, out, where);
}

// An empty object decodes without error into a condition that has no field and no tests, and
// showIfHolds() lets such a condition pass.
Result<ShowIf> decodeShowIf(const J& o, const std::string& where) {
  if (!o.is_object()) return std::unexpected(typeError(where, "an object", o));
  ShowIf s;
  if (auto r = text(o, "field", s.field, where); !r) return std::unexpected(r.error());
  if (auto r = texts(o, "values", s.values, where); !r) return std::unexpected(r.error());
  if (auto r = texts(o, "notValues", s.notValues, where); !r) return std::unexpected(r.error());
  if (auto r = flag(o, "empty", s.empty, where); !r) return std::unexpected(r.error());
  if (auto r = flag(o, "notEmpty", s.notEmpty, where); !r) return std::unexpected(r.error());
  return s;
}

Result<Item> decodeItem(const J& o, const std::string& where) {
  if (!o.is_object()) return std::unexpected(typeError(where, "an object", o));
  Item it;
  // Each row pairs a JSON key with the address of its field in the local `it`. A new text member
  // needs a row here and a line in toJson(), or it would be lost when the item is written back.
  // Row order decides which of several faults is reported.
  for (auto [key, field] : {std::pair{"code", &it.code}, {"label", &it.label}, {"section", &it.section},
                            {"type", &it.type}, {"note", &it.note}, {"coding", &it.coding}}) {
    if (auto r = text(o, key, *field, where); !r) return std::unexpected(r.error());
  }
  for (auto [key, field] : {std::pair{"required", &it.required}, {"validationRequired", &it.validationRequired},
                            {"legacy", &it.legacy}}) {
    if (auto r = flag(o, key, *field, where); !r) return std::unexpected(r.error());
  }
  for (auto [key, field] : {std::pair{"timepoints", &it.timepoints}, {"cmsRFAs", &it.cmsRFAs},
                            {"cmsReferenceRFA", &it.cmsReferenceRFA}}) {
    if (auto r = texts(o, key, *field, where); !r) return std::unexpected(r.error());
  }
  if (const J* opts = member(o, "options")) {
    if (!opts->is_array()) return std::unexpected(typeError(where + ".options", "a list of pairs", *opts));
    for (std::size_t i = 0; i < opts->size(); ++i) {
      const J& pair = (*opts)[i];
      std::string at = where + ".options[" + std::to_string(i) + "]";
      // The size test must come before pair[0] and pair[1] are read, since indexing a const array
      // past its end is undefined. Codes have to be texts: ["1", "Yes"] is kept while [1, "Yes"]
      // is refused.
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        return std::unexpected(makeError(at + ": expected a pair of texts"));
      }
      it.options.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
  }
  if (const J* cond = member(o, "showIf")) {
    auto s = decodeShowIf(*cond, where + ".showIf");
    if (!s) return std::unexpected(s.error());
    it.showIf = std::move(*s);
  }
  return it;
}

OJ textList(const std::vector<std::string>& v) {
  // Starting from array() makes an empty vector come out as [] and not as null.
  OJ a = OJ::array();
  for (const auto& s : v) a.push_back(s);
  return a;
}

}  // namespace

// Reading does not reject duplicate codes; if two items share one, the earlier is returned. The
// pointer goes into `items`, so changing that vector can invalidate it.
const Item* Catalog::find(std::string_view code) const {
  for (const auto& item : items) {
    if (item.code == code) return &item;
  }
  return nullptr;
}

Result<Catalog> catalogFromJson(const J& document) {
  if (!document.is_object()) return std::unexpected(typeError("catalog", "an object", document));
  Catalog c;
  // A document without `items` gives a catalog with no items, not an error.
  if (const J* items = member(document, "items")) {
    if (!items->is_array()) return std::unexpected(typeError("items", "a list", *items));
    c.items.reserve(items->size());
    for (std::size_t i = 0; i < items->size(); ++i) {
      auto item = decodeItem((*items)[i], "items[" + std::to_string(i) + "]");
      if (!item) return std::unexpected(item.error());
      c.items.push_back(std::move(*item));
    }
  }
  if (auto r = texts(document, "sections", c.sections, "catalog"); !r) {
    return std::unexpected(r.error());
  }
  return c;
}

Result<Catalog> parseCatalog(std::string_view jsonText) {
  // Text that is not JSON fails here with the corrupt kind; members of the wrong type are found
  // afterwards by catalogFromJson().
  auto document = util::parseJson(jsonText, {.kind = ErrorKind::corrupt});
  if (!document) return std::unexpected(document.error());
  return catalogFromJson(*document);
}

OJ toJson(const ShowIf& s) {
  OJ j = OJ::object();
  j["field"] = s.field;
  // Members at their default are left out, which loses nothing because decodeShowIf() gives an
  // absent member that same default.
  if (!s.values.empty()) j["values"] = textList(s.values);
  if (!s.notValues.empty()) j["notValues"] = textList(s.notValues);
  if (s.empty) j["empty"] = true;
  if (s.notEmpty) j["notEmpty"] = true;
  return j;
}

OJ toJson(const Item& item) {
  OJ j = OJ::object();
  // ordered_json keeps insertion order, so moving these statements changes the order of the
  // members in the output.
  j["code"] = item.code;
  j["label"] = item.label;
  j["section"] = item.section;
  j["type"] = item.type;
  OJ options = OJ::array();
  for (const auto& [code, label] : item.options) options.push_back(OJ::array({code, label}));
  j["options"] = std::move(options);
  j["note"] = item.note;
  // Written even when false, unlike validationRequired and legacy below.
  j["required"] = item.required;
  j["timepoints"] = textList(item.timepoints);
  if (item.validationRequired) j["validationRequired"] = true;
  if (item.legacy) j["legacy"] = true;
  if (item.showIf) j["showIf"] = toJson(*item.showIf);
  if (!item.cmsRFAs.empty()) j["cmsRFAs"] = textList(item.cmsRFAs);
  if (!item.cmsReferenceRFA.empty()) j["cmsReferenceRFA"] = textList(item.cmsReferenceRFA);
  if (!item.coding.empty()) j["coding"] = item.coding;
  return j;
}

OJ itemsToJson(const Catalog& catalog) {
  OJ a = OJ::array();
  for (const auto& item : catalog.items) a.push_back(toJson(item));
  return a;
}

store::AnswerCodes answerCodes(const Catalog& catalog) {
  store::AnswerCodes codes;
  for (const auto& item : catalog.items) codes.insert(item.code);
  return codes;
}

}  // namespace halvane::rules
