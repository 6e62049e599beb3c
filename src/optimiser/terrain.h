// Terrain (MTXM) and verification code (VCOD) normalisation, shared by both builders.
#pragma once

namespace shrinko2 {

struct GameData;
struct SaveOptions;
struct Scenario;

// Shrinks the scenario's terrain: cuts it before the bottom row when options.TrimMTXM is on,
// replaces every tile value by its tileset's substitute (data.tilesetMap), and drops the
// trailing zero tiles. The terrain buffer is replaced by one of exactly the remaining size.
void normaliseTerrain(Scenario& scenario, const GameData& data, const SaveOptions& options);

// Clears every verification seed whose index is none of the player bytes (OWNR, SIDE and, when
// withForces is true, the eight player forces of FORC) and folds operation codes 3, 4 and 5 into
// 3. Call it after the builder has set its final player settings.
void cleanVerificationCode(Scenario& scenario, bool withForces);

}  // namespace shrinko2
