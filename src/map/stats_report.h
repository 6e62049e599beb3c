// The statistics text shown after a save: the map's size before and after, then one row per
// file. Plain text with CR LF line ends, laid out for a fixed-pitch font.
#pragma once

#include "map/map_files.h"

#include <cstdint>
#include <string>
#include <vector>

namespace shrinko2 {

// The whole report for `table`, with the map's size as opened and the written archive's size.
//
//  Type   Init Size New Size Comp Ratio Filename
// Mapfile       800      600     75.00% MPQ
//
// Raw CHK       400      100     25.00% staredit\scenario.chk
// WAV      <Skipped>                    sound\b.wav
//
// Rows come scenario files first, then sounds, then every other file, each group in table
// order; every row starts with CR LF, so the text does not end in a line break. A file the save
// carried over as the map stored it has " (carried over)" after its name. Each of `notes` follows
// the rows on a line of its own, after an empty line.
std::string formatStatsReport(const FileTable& table, std::uint32_t mapTotalSize,
                              std::uint32_t newArchiveSize, const std::vector<std::string>& notes = {});

// Appends the row of one file (its leading CR LF included).
void appendStatsRow(std::string& text, const MapFile& file);

}  // namespace shrinko2
