// Trigger and briefing reduction of the custom-game build.
//
// Drops every trigger that can never run or never does anything, drops every disabled, empty or
// meaningless slot inside the survivors, packs the surviving slots to the front, clears every
// field a slot's type does not use and renumbers location and string references. The result is
// fewer, fully normalised records in which every unused byte is zero.
#pragma once

namespace shrinko2 {

struct SaveOptions;
struct Scenario;

// Rewrites scenario.trig in place and lowers scenario.trigCount. Reads options.DelSPActs,
// locationNewNumber (compactLocations) and the string renumbering (compactStrings).
void reduceTriggers(Scenario& scenario, const SaveOptions& options);

// Rewrites scenario.mbrf in place with the briefing rules and lowers scenario.mbrfCount.
void reduceBriefings(Scenario& scenario);

}  // namespace shrinko2
