// String usage marking and string table compaction.
#pragma once

#include <cstdint>

namespace shrinko2 {

struct SaveOptions;
struct Scenario;

// Decides which strings the rebuilt scenario needs, drops the others, gives strings of identical
// text one shared number, renumbers the survivors densely from 1 in the order of their first
// needed occurrence, and replaces the scenario's string table by the compacted one with
// consecutive offsets. melee selects the melee form (scenario name and description only) or the
// custom form (also trigger and briefing texts and sounds, force names, unit names).
//
// Under options.DelName the scenario-name reference in SPRP becomes 0. No other field is
// changed: callers rewrite their string references with renumberedString afterwards.
void compactStrings(Scenario& scenario, bool melee, const SaveOptions& options);

// The new number of old string number `number` after compactStrings: 0 when the string was
// dropped, when `number` is 0, or when `number` lies beyond the table as it was read.
std::uint16_t renumberedString(const Scenario& scenario, std::uint32_t number);

}  // namespace shrinko2
