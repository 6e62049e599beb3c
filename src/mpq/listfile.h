// Names of the files of an archive. The hash table holds only hashes, so names come from outside:
// listfiles (one name per line), the archive's own "(listfile)", and names every map has.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mpq/reader.h"

namespace mpq {

// The names every listing knows without a listfile.
inline constexpr std::string_view kScenarioName = "staredit\\scenario.chk";
inline constexpr std::string_view kListfileName = "(listfile)";
inline constexpr std::string_view kAttributesName = "(attributes)";
inline constexpr std::string_view kSignatureName = "(signature)";

// The names in a listfile: one per line, lines separated by line feeds; a carriage return before
// the line feed is dropped; empty lines are skipped. Blanks are kept: names may hold them.
std::vector<std::string> parseListfile(std::span<const std::uint8_t> bytes);

// Splits a string of lines (listfile paths, one per line) the same way.
std::vector<std::string> splitLines(std::string_view text);

// One hash-table slot of a listing.
enum class SlotStatus : std::uint32_t { empty = 0, named = 1, unnamed = 3 };
struct ListedSlot {
  SlotStatus status = SlotStatus::empty;
  std::string name;  // set when named
  SlotInfo info;
};

// Every slot of the archive's hash table, named from `names`, the archive's own "(listfile)" (when
// it can be read) and the always-known names (the scenario and the archive's special files). A used slot takes the name whose two check hashes it
// holds; a used slot that no name matches is unnamed.
std::vector<ListedSlot> listArchive(const Archive& archive, std::span<const std::string> names);

}  // namespace mpq
