#pragma once
// The question catalog as the server holds it: the `items` and `sections` of web/catalog.json.
// Members of the document that the server does not hold (officialCMS, cmsKind, cmsLength,
// subcomponentOf, version, instrument, rfaMap, catalogStatus) are ignored when it is read.
// Read once at start-up and never changed: safe to share between threads.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/model.h"
#include "util/error.h"

namespace halvane::rules {

struct ShowIf {
  std::string field;                   // `field`: the controlling item's code
  std::vector<std::string> values;     // `values`, written only when non-empty
  std::vector<std::string> notValues;  // `notValues`, written only when non-empty
  bool empty = false;                  // `empty`, written only when true
  bool notEmpty = false;               // `notEmpty`, written only when true
};

struct Item {
  std::string code;
  std::string label;
  std::string section;
  std::string type;  // "select", "multiselect", "text" or "date"
  std::vector<std::pair<std::string, std::string>> options;  // [code, label] pairs, display order
  std::string note;
  bool required = false;
  std::vector<std::string> timepoints;
  bool validationRequired = false;     // written only when true
  bool legacy = false;                 // written only when true
  std::optional<ShowIf> showIf;        // written only when present
  std::vector<std::string> cmsRFAs;    // written only when non-empty
  std::vector<std::string> cmsReferenceRFA;  // written only when non-empty
  std::string coding;                  // written only when non-empty
};

struct Catalog {
  std::vector<Item> items;
  std::vector<std::string> sections;

  // The item with this code, or nullptr. Linear; callers that look up often build their own index.
  const Item* find(std::string_view code) const;
};

// Decodes the catalog document. Error: the decoder's text naming the offending member, e.g.
// "items[3].options[0]: expected a pair of texts" (start-up adds "load question catalog: ").
// A member of the wrong type is an error; missing members keep their defaults; null counts as
// missing. Never throws.
Result<Catalog> parseCatalog(std::string_view jsonText);
Result<Catalog> catalogFromJson(const nlohmann::json& document);

// The item as the server writes it back out (get_state): code, label, section, type, options,
// note, required, timepoints, then validationRequired, legacy, showIf, cmsRFAs, cmsReferenceRFA,
// coding only when true or non-empty.
nlohmann::ordered_json toJson(const ShowIf& s);
nlohmann::ordered_json toJson(const Item& item);
nlohmann::ordered_json itemsToJson(const Catalog& catalog);

// The item codes an assessment may store (the record operations keep answers to these only).
store::AnswerCodes answerCodes(const Catalog& catalog);

}  // namespace halvane::rules
