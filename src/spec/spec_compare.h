#pragma once
// Comparison of the candidate dictionaries of two imported packages: which identifiers appeared,
// disappeared or changed. Says nothing about which package is authentic. Pure; thread-safe.
#include <optional>
#include <string>

#include "spec/spec_model.h"

namespace halvane::spec {

inline constexpr std::size_t kComparisonEntriesMax = 500;

// The comparison key: compact JSON {"type":..,"description":..,"constraints":..|null} with type
// and description trimmed. Tag, evidence kind, source and CMS details are not part of it.
std::string comparableDefinition(const SpecDictionaryEntry& entry);

// Nothing when either package is absent. `comparedAt` is the current UTC time.
std::optional<SpecComparison> compareSpecPackages(const SpecPackage* previous, const SpecPackage* current);

}  // namespace halvane::spec
