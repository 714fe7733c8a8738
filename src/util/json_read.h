#pragma once
// Small helpers for decoding records out of parsed JSON (nlohmann::json or ordered_json), shared by
// every decoder so that type names and "absent or null" read the same everywhere.
#include <string>

#include <nlohmann/json.hpp>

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

}  // namespace halvane::util
