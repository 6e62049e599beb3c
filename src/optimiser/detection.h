// The game type and compatibility choices, and the guess of both from a freshly opened scenario.
//
// Every save rebuilds the scenario for one game type and one compatibility. The main window shows
// them as two groups of radio buttons; here they are a value (GameChoices, part of Choices) that
// the caller owns and passes to detection, the choice rules and the save.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "scenario/chk_reader.h"
#include "scenario/scenario.h"

namespace shrinko2 {

// The game a map is rebuilt for: a melee map, or a custom game ("Use Map Settings").
enum class GameType : std::uint8_t { Melee, UseMapSettings };

// Which game the rebuilt map is for; also the index of each choice in GameChoices::allowed.
enum class Compatibility : std::uint8_t { StarCraft, BroodWar, Both };
inline constexpr Compatibility kCompatibilities[] = {Compatibility::StarCraft, Compatibility::BroodWar,
                                                     Compatibility::Both};
constexpr std::size_t compatibilityIndex(Compatibility compatibility) { return static_cast<std::size_t>(compatibility); }

// A game type and compatibility as the settings file stores them (0 Melee, anything else Use Map
// Settings; 0 StarCraft, 1 Brood War, 2 Both). A compatibility number outside 0-2 (a hand-edited
// file) reads as Both: the choice rules then move it to the first allowed choice, as they would
// any choice that does not suit.
constexpr GameType gameTypeFromNumber(std::int32_t number) {
  return number == 0 ? GameType::Melee : GameType::UseMapSettings;
}
constexpr Compatibility compatibilityFromNumber(std::int32_t number) {
  return number == 0 ? Compatibility::StarCraft : number == 1 ? Compatibility::BroodWar : Compatibility::Both;
}
constexpr std::int32_t numberOf(GameType type) { return static_cast<std::int32_t>(type); }
constexpr std::int32_t numberOf(Compatibility compatibility) { return static_cast<std::int32_t>(compatibility); }

// Scenario versions ("VER ") the builders know.
inline constexpr int kVersionStarCraft = 59;
inline constexpr int kVersionHybrid = 63;  // StarCraft with Brood War extensions
inline constexpr int kVersionBroodWar = 205;

// Start values are the settings file's defaults (Use Map Settings, Both).
struct GameChoices {
  GameType gameType = GameType::UseMapSettings;
  Compatibility compatibility = Compatibility::Both;
  int openedVersion = 0;                  // "VER " as opened; 0 before any map is opened
  bool eudTriggers = false;               // the scenario as opened has EUD triggers (hasEudTriggers)
  // The scenario as opened lies on a tileset only Brood War has (needsBroodWarTileset): it loads in
  // Brood War only, so Brood War is the one compatibility the rules allow.
  bool broodWarTileset = false;
  // Which compatibility choices suit the current game type and opened version, indexed by
  // compatibilityIndex(). The window enables exactly these radio buttons.
  std::array<bool, 3> allowed{true, true, true};
};

// Tilesets ("ERA " & 7) that came with Brood War: Desert, Ice and Twilight. StarCraft alone has
// no such tileset, so a map on one of them loads in Brood War only.
inline constexpr int kTilesetDesert = 5;
inline constexpr int kTilesetIce = 6;
inline constexpr int kTilesetTwilight = 7;
bool isBroodWarTileset(std::uint16_t era);

// Number of units of players 1-8 in the scenario, start locations not counted.
int countPlayerUnits(const Scenario& scenario);

// True when a trigger of the Scenario reads or writes the game's memory (an "EUD map"): a Deaths
// condition or Set Deaths action whose player is 13 or beyond the last player group (26), or whose
// unit type is beyond 232. Such triggers point into the game's memory, where the map's own
// sections are loaded too; a rebuild moves and shrinks those sections, so the map would no longer
// work. Every trigger slot is tested, disabled or not, as the game tests them.
bool hasEudTriggers(const Scenario& scenario);

// The same test over every "TRIG" section of a scenario image as the reader walked it (readScenario
// with a walk): the game appends all of them, while the Scenario keeps the last. Protected maps
// hide EUD triggers in an earlier one.
bool hasEudTriggers(std::span<const std::uint8_t> image, std::span<const SectionReport> walk);

// Records the opened version, whether the map has EUD triggers and whether it lies on a Brood War
// tileset (then Brood War is chosen whatever else is guessed), and guesses the game type and compatibility from the scenario when
// `autoDetect` (the "AutoDetect" setting) is on; marks location references on the way. Always ends
// with applyChoiceRules(). Fills `choices`; called once after a map is opened.
void detectGameType(Scenario& scenario, GameChoices& choices, bool autoDetect);

// Works out the allowed compatibilities for the current game type and opened version (only Brood
// War for a map on a Brood War tileset), and moves a
// compatibility that is not allowed to the first allowed one in the order Both, Brood War,
// StarCraft. Called after detection and whenever the user picks a game type.
void applyChoiceRules(GameChoices& choices);

}  // namespace shrinko2
