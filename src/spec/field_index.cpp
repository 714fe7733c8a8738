/*
 * Decodes an embedded JSON list into a map of field records by tag and lists the records active
 * for one reason in order. cmsFieldIndex loads the text once and passes it to decodeFieldIndex,
 * whose small readers each fill one member and stop the decoding at the first error. fieldsInOrder
 * returns pointers into the map it is given, so that map must outlive the list and stay unchanged
 * meanwhile.
 */
#include "spec/field_index.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "util/embedded_files.h"
#include "util/json_read.h"

namespace halvane::spec {
namespace {

using J = nlohmann::json;

constexpr std::string_view kContext = "decode CMS field index: ";

Error typeError(const std::string& where, std::string_view expected, const J& found) {
  return util::decodeTypeError(kContext, where, expected, found);
}

Status text(const J& o, const char* key, std::string& out, const std::string& where) {
  return util::readTextMember(o, key, out, where, kContext);
}

// When presentMember finds nothing, out keeps its value and the read still succeeds.
Status integer(const J& o, const char* key, int& out, const std::string& where) {
  const J* v = util::presentMember(o, key);
  if (!v) return ok();
  // A number written as 12.0 is parsed as floating point and refused.
  if (!v->is_number_integer()) return fail(typeError(where + "." + key, "an integer", *v));
  auto n = v->get<long long>();
  // The range is checked before narrowing to int. Unsigned values too large for long long turn
  // negative in the conversion and are refused here as well.
  if (n < 0 || n > 1'000'000) return fail(typeError(where + "." + key, "an integer from 0 to 1000000", *v));
  out = static_cast<int>(n);
  return ok();
}

Status texts(const J& o, const char* key, std::vector<std::string>& out, const std::string& where) {
  return util::readTextsMember(o, key, out, where, kContext);
}

}  // namespace

bool CmsFieldMeta::activeFor(std::string_view rfa) const {
  // Compared as exact text, so "1" does not match "01".
  return std::find(rfas.begin(), rfas.end(), rfa) != rfas.end();
}

Result<CmsFieldIndex> decodeFieldIndex(std::string_view jsonText) {
  // With exceptions off, malformed text yields a discarded value, which the next line turns into
  // an error.
  J doc = J::parse(jsonText.begin(), jsonText.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return fail("decode CMS field index: the file is not valid JSON");
  if (!doc.is_array()) return fail(typeError("document", "a list", doc));
  CmsFieldIndex index;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    const J& o = doc[i];
    // Position used in messages; a bad length in the fourth element is reported at "[3].length".
    std::string where = "[" + std::to_string(i) + "]";
    if (!o.is_object()) return fail(typeError(where, "an object", o));
    CmsFieldMeta m;
    if (auto r = text(o, "tag", m.tag, where); !r) return std::unexpected(r.error());
    if (auto r = text(o, "kind", m.kind, where); !r) return std::unexpected(r.error());
    if (auto r = integer(o, "length", m.length, where); !r) return std::unexpected(r.error());
    if (auto r = integer(o, "order", m.order, where); !r) return std::unexpected(r.error());
    if (auto r = texts(o, "rfas", m.rfas, where); !r) return std::unexpected(r.error());
    if (auto r = texts(o, "choices", m.choices, where); !r) return std::unexpected(r.error());
    std::string tag = m.tag;
    // A repeated tag is not an error: the later record replaces the earlier one.
    index.insert_or_assign(std::move(tag), std::move(m));
  }
  return index;
}

const Result<CmsFieldIndex>& cmsFieldIndex() {
  // Runs on the first call only, and the language makes that initialization thread-safe. A failure
  // is kept too, so later calls return the same error without retrying.
  static const Result<CmsFieldIndex> index = []() -> Result<CmsFieldIndex> {
    auto text = util::embeddedFile("cms_fieldmeta_v302.json");
    if (!text) return fail("read CMS field index: embedded file cms_fieldmeta_v302.json is missing");
    return decodeFieldIndex(*text);
  }();
  return index;
}

std::vector<const CmsFieldMeta*> fieldsInOrder(const CmsFieldIndex& index, std::string_view rfa) {
  std::vector<const CmsFieldMeta*> out;
  for (const auto& [tag, m] : index)
    if (m.activeFor(rfa)) out.push_back(&m);
  // The tag breaks ties: B with order 5, A with order 5 and C with order 2 come out as C, A, B.
  std::stable_sort(out.begin(), out.end(), [](const CmsFieldMeta* a, const CmsFieldMeta* b) {
    return a->order != b->order ? a->order < b->order : a->tag < b->tag;
  });
  return out;
}

}  // namespace halvane::spec
