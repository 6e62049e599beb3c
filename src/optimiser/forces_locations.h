// Force, location, unit-property and fog reductions of the custom-game build, and the location
// renumbering look-up that the trigger reduction rewrites references through.
#pragma once

#include <cstdint>

namespace shrinko2 {

struct Scenario;

// FORC force flag bits.
inline constexpr std::uint8_t kForceRandomStart = 0x01;
inline constexpr std::uint8_t kForceAllies = 0x02;
inline constexpr std::uint8_t kForceAlliedVictory = 0x04;
inline constexpr std::uint8_t kForceSharedVision = 0x08;

// playerClass values the custom-game builder derives from OWNR for players 1-8.
inline constexpr std::uint8_t kClassInactive = 0xFF;  // OWNR 0
inline constexpr std::uint8_t kClassOther = 0;        // any kind but computer and human
inline constexpr std::uint8_t kClassComputer = 1;     // OWNR 5
inline constexpr std::uint8_t kClassHuman = 2;        // OWNR 6

// Normalises FORC: stray force bytes become 5, names of forces without active players or with the
// default "Force n" text become 0, flags that do not apply are cleared. Runs before the strings
// are compacted (it compares name texts by their old numbers). Returns true when some force with a
// member among players 1-8 asks for random start locations (the COLR of a Brood War build keeps
// every colour then).
bool reduceForces(Scenario& scenario);

// Keeps only the locations the triggers reference (locationUsed), packed to the front of MRGN
// without names, and fills locationNewNumber.
void compactLocations(Scenario& scenario);

// Clears the stray bits and the owner and reserved fields of the 64 UPRP slots.
void cleanUnitProperties(Scenario& scenario);

// Sets the fog bit of every player that is not human in every stored MASK byte of the map.
void maskNonHumanPlayers(Scenario& scenario);

// The new number of an old location number after compactLocations; 0 (no location) for a number
// above 255, which no location table holds.
std::uint8_t newLocationNumber(const Scenario& scenario, std::uint32_t oldNumber);

}  // namespace shrinko2
