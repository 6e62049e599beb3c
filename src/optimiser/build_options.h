// The choices a save is made with: the game type and compatibility (GameChoices, filled by the
// detection when a map is opened and changed by the user afterwards) and the three rebuild
// options. The caller owns one Choices value per map and passes it to detection, the choice
// rules, the builders and the save; text and settings numbers become these types at the edges
// (the command line, the settings file, the window).
#pragma once

#include "optimiser/detection.h"

namespace shrinko2 {

// The three rebuild options the user sets for a save. Each is 0 or 1 and carries the name of its
// key in the settings file.
struct SaveOptions {
  int DelName = 0;    // "Replace Game Name with Filename": the scenario name reference becomes 0
  int TrimMTXM = 0;   // "Remove Bottom Row of Terrain": the terrain is cut before its bottom row
  int DelSPActs = 0;  // "Remove Single Player Actions": type-41 trigger actions and their texts go
};

struct Choices {
  GameChoices game;
  SaveOptions options;
};

}  // namespace shrinko2
