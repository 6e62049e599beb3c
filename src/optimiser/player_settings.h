// Player and technology settings reductions of the custom-game build.
//
// The eleven settings sections keep their size whatever they hold, so they are made as uniform as
// possible instead: per-player entries equal to the global default become uses-default entries
// with zeroed values, inactive players and excluded types are zeroed, values the game never reads
// are zeroed and yes/no values are forced to 0 or 1. Each operation changes only its own section;
// `extended` false works on the StarCraft section, true on the Brood War ("x") section.
//
// They read playerClass (filled by the custom-game builder from OWNR: 0xFF marks an inactive
// player 1-8; players 9-12 are never inactive), the game data (units.dat, techdata.dat) and the string
// renumbering of the compaction.
#pragma once

namespace shrinko2 {

struct GameData;
struct Scenario;

void reducePlayerUnits(Scenario& scenario);                   // PUNI
void reduceUpgradeLevels(Scenario& scenario, bool extended);    // UPGR / PUPx
void reduceTechAvailability(Scenario& scenario, bool extended); // PTEC / PTEx
void reduceUnitSettings(Scenario& scenario, const GameData& data, bool extended);  // UNIS / UNIx; after compactStrings
void reduceUpgradeCosts(Scenario& scenario, bool extended);     // UPGS / UPGx
void reduceTechCosts(Scenario& scenario, const GameData& data, bool extended);     // TECS / TECx

}  // namespace shrinko2
