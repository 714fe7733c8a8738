/*
 * Collects item elements and simple-type facets from an XML Schema in one streaming pass, then
 * joins the two. Scan receives the reader's start and end tags, keeps stacks of open elements and
 * open simple types, and at a simple type's end tag files its facets by name or on the element
 * around it. parseXSDFacets looks up type names only after the whole document is read, so an
 * element may refer to a type declared further down. A reader error or too many elements ends the
 * scan with an error and no entries.
 */
#include "spec/xsd_facets.h"

#include <charconv>
#include <map>
#include <memory>
#include <optional>

#include "util/text.h"
#include "util/xml_reader.h"

namespace halvane::spec {
namespace {

constexpr std::string_view kXsdNamespace = "http://www.w3.org/2001/XMLSchema";

struct ScannedElement {
  std::string name;  // trimmed, upper case
  std::string typ;   // trimmed, as written
  std::optional<SpecXSDConstraints> inlineFacets;
};

struct ScannedSimple {
  std::string name;
  // Index in Scan::elements of the innermost element open when the type began, or -1 when none
  // was; an index survives growth of the vector, where a pointer would not.
  long owner = -1;
  SpecXSDConstraints facets;
  // Stays false for a type with no restriction, such as a list or union, and its end tag then
  // discards the record.
  bool hasRestriction = false;
};

// Matches the local name alone, whatever the attribute's prefix; a missing attribute and a blank
// one both come back empty.
std::string attribute(const util::XmlStartTag& tag, std::string_view local) {
  for (const auto& a : tag.attributes) {
    if (a.local == local) return std::string(util::trimSpace(a.value));  // the first one counts
  }
  return {};
}

std::optional<int> boundedInteger(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number from 0 to 10000: "12" gives 12, while "12a", "-1" and "10001"
  // give no value.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0 || value > 10000) {
    return std::nullopt;
  }
  return value;
}

class Scan final : public util::XmlHandler {
 public:
  std::vector<ScannedElement> elements;
  std::map<std::string, SpecXSDConstraints> named;

  Status startElement(const util::XmlStartTag& tag) override {
    // Foreign elements count too, because endElement lowers the depth for them as well;
    // restrictionDepth_ is only comparable while the two stay paired.
    ++depth_;
    if (tag.ns != kXsdNamespace) return ok();
    const std::string_view local = tag.local;
    if (local == "element") {
      if (elements.size() >= kXsdElementsMax) return fail("too many XSD elements", ErrorKind::refused);
      elements.push_back({asciiUpper(attribute(tag, "name")), attribute(tag, "type"), std::nullopt});
      openElements_.push_back(static_cast<long>(elements.size() - 1));
    } else if (local == "simpleType") {
      simples_.push_back({attribute(tag, "name"), openElements_.empty() ? -1 : openElements_.back(), {}, false});
    } else if (local == "restriction") {
      // A restriction outside a simple type, as in complex content, has no record to fill.
      if (simples_.empty()) return ok();
      simples_.back().hasRestriction = true;
      simples_.back().facets.base = attribute(tag, "base");
      inRestriction_ = true;
      restrictionDepth_ = depth_;
    } else if (inRestriction_ && !simples_.empty()) {
      facet(local, attribute(tag, "value"), simples_.back().facets);
    }
    return ok();
  }

  Status endElement(std::string_view ns, std::string_view local) override {
    if (ns == kXsdNamespace) {
      if (local == "restriction") {
        if (depth_ == restrictionDepth_) inRestriction_ = false;
      } else if (local == "simpleType" && !simples_.empty()) {
        ScannedSimple simple = std::move(simples_.back());
        simples_.pop_back();
        if (simple.hasRestriction) {
          if (!simple.name.empty()) {
            // A type name declared twice keeps the later facets.
            named[simple.name] = std::move(simple.facets);
          } else if (simple.owner >= 0 && static_cast<std::size_t>(simple.owner) < elements.size()) {
            elements[static_cast<std::size_t>(simple.owner)].inlineFacets = std::move(simple.facets);
          }
        }
      } else if (local == "element" && !openElements_.empty()) {
        openElements_.pop_back();
      }
    }
    --depth_;
    return ok();
  }

 private:
  std::vector<long> openElements_;
  std::vector<ScannedSimple> simples_;
  int depth_ = 0;
  bool inRestriction_ = false;
  int restrictionDepth_ = 0;

  static void facet(std::string_view local, const std::string& value, SpecXSDConstraints& f) {
    // An over-long value is dropped whole, since a shortened pattern or code would mean something
    // else.
    if (value.size() > kXsdFacetValueMax) return;
    if (local == "enumeration") {
      if (f.enumerations.size() < kXsdEnumerationsMax) f.enumerations.push_back(value);
    } else if (local == "pattern") {
      if (f.patterns.size() < kXsdPatternsMax) f.patterns.push_back(value);
    } else if (local == "whiteSpace") {
      f.whiteSpace = value;
    } else if (local == "minInclusive") {
      f.minInclusive = value;
    } else if (local == "maxInclusive") {
      f.maxInclusive = value;
    } else if (local == "minExclusive") {
      f.minExclusive = value;
    } else if (local == "maxExclusive") {
      f.maxExclusive = value;
    } else {
      std::optional<int>* slot = local == "length"           ? &f.length
                                 : local == "minLength"      ? &f.minLength
                                 : local == "maxLength"      ? &f.maxLength
                                 : local == "totalDigits"    ? &f.totalDigits
                                 : local == "fractionDigits" ? &f.fractionDigits
                                                             : nullptr;
      if (!slot) return;
      // An unusable number leaves the slot as it was.
      if (auto v = boundedInteger(value)) *slot = *v;
    }
  }
};

}  // namespace

Result<std::vector<SpecDictionaryEntry>> parseXSDFacets(std::string_view bytes) {
  Scan scan;
  if (Status read = util::readXml(bytes, scan); !read) return std::unexpected(read.error());
  std::vector<SpecDictionaryEntry> out;
  for (auto& element : scan.elements) {
    if (!isItemIdentifier(element.name)) continue;
    SpecDictionaryEntry entry;
    entry.tag = element.name;
    entry.type = element.typ;
    entry.evidenceKind = "xsd-element";
    if (element.inlineFacets) {
      entry.constraints = *element.inlineFacets;
      // An anonymous type has no name to report, so its restriction base stands in when the
      // element has no `type`.
      if (entry.type.empty()) entry.type = entry.constraints->base;
    } else {
      const auto colon = entry.type.rfind(':');
      // The prefix is cut off, not resolved: "tns:DateType" is looked up as "DateType".
      const std::string local = colon == std::string::npos ? entry.type : entry.type.substr(colon + 1);
      if (auto it = scan.named.find(local); it != scan.named.end()) entry.constraints = it->second;
    }
    if (entry.constraints) entry.evidenceKind = "xsd-facets";
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace halvane::spec
