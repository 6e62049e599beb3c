// Trigger and briefing reduction of the custom-game build.
//
// Drops every trigger that can never run or never does anything, drops every disabled, empty or
// meaningless slot inside the survivors, packs the surviving slots to the front, clears every
// field a slot's type does not use and renumbers location and string references. The result is
// fewer, fully normalised records in which every unused byte is zero.
#pragma once

namespace shrinko2 {

// Rewrites scenario.trig in place and lowers scenario.trigCount. Reads saveOptions.DelSPActs,
// locationNewNumber (compactLocations) and the string renumbering (compactStrings).
void reduceTriggers();

// Rewrites scenario.mbrf in place with the briefing rules and lowers scenario.mbrfCount.
void reduceBriefings();

}  // namespace shrinko2
