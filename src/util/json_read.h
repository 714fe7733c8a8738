#pragma once
// Small helpers for decoding records out of parsed JSON (nlohmann::json or ordered_json), shared by
// every decoder so that type names and "absent or null" read the same everywhere.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/error.h"

namespace halvane::util {

// The JSON type of a value in the words the program's error messages use.
template <class J>
std::string jsonTypeName(const J& v) {
  switch (v.type()) {
    case J::value_t::null: return "null";
    case J::value_t::boolean: return "boolean";
    case J::value_t::string: return "text";
    case J::value_t::array: return "list";
    case J::value_t::object: return "object";
    default: return "number";
  }
}

// The member `key` of an object, or nullptr when it is absent or null: a decoder keeps its default
// for both, as a record decoder does.
template <class J>
const J* presentMember(const J& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// "<context><where>: expected <expected>, found <type>", the one wording of a decoder's type error.
template <class J>
Error decodeTypeError(std::string_view context, const std::string& where, std::string_view expected, const J& found) {
  return makeError(std::string(context) + where + ": expected " + std::string(expected) + ", found " +
                   jsonTypeName(found));
}

// The text member `key` of a record into `out` (absent or null keep it); `where` names the record.
template <class J>
Status readTextMember(const J& object, const char* key, std::string& out, const std::string& where,
                      std::string_view context = {}) {
  const J* v = presentMember(object, key);
  if (!v) return ok();
  if (!v->is_string()) return fail(decodeTypeError(context, where + "." + key, "a text", *v));
  out = v->template get<std::string>();
  return ok();
}

// The list-of-texts member `key` of a record into `out` (absent or null keep it).
template <class J>
Status readTextsMember(const J& object, const char* key, std::vector<std::string>& out, const std::string& where,
                       std::string_view context = {}) {
  const J* v = presentMember(object, key);
  if (!v) return ok();
  if (!v->is_array()) return fail(decodeTypeError(context, where + "." + key, "a list of texts", *v));
  out.clear();
  out.reserve(v->size());
  for (std::size_t i = 0; i < v->size(); ++i) {
    const J& el = (*v)[i];
    if (!el.is_string()) {
      return fail(decodeTypeError(context, where + "." + key + "[" + std::to_string(i) + "]", "a text", el));
    }
    out.push_back(el.template get<std::string>());
  }
  return ok();
}

}  // namespace halvane::util
