// The three rebuild options the user sets for a save. Each is 0 or 1 and carries the name of its
// key in the settings file; the settings loader sets them from its defaults at start-up and the
// main window's check boxes change them afterwards.
#pragma once

namespace shrinko2 {

struct SaveOptions {
  int DelName = 0;    // "Replace Game Name with Filename": the scenario name reference becomes 0
  int TrimMTXM = 0;   // "Remove Bottom Row of Terrain": the terrain is cut before its bottom row
  int DelSPActs = 0;  // "Remove Single Player Actions": type-41 trigger actions and their texts go
};

// The process-wide rebuild options, read by the builders and the reductions they call.
inline SaveOptions saveOptions;

}  // namespace shrinko2
