// Names of the files of an archive. The hash table holds only hashes, so names come from outside:
// listfiles (one name per line), the archive's own "(listfile)", and names every map has.
//
// Listfiles are read as streams and never held whole: a hostile "(listfile)" may expand to
// hundreds of megabytes of short lines. Each listfile is read up to kMaxListfileBytes, lines that
// cannot be archive names are dropped as they come, and a listing keeps only the names that name
// one of its slots, so its memory follows the archive's hash table, not the listfiles.
#pragma once

#include <cstdint>
#include <functional>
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

// The most bytes of one listfile that are read. Real listfiles of maps hold a few kilobytes; the
// largest general listfiles a few megabytes.
inline constexpr std::size_t kMaxListfileBytes = 16u << 20;
// The longest name an archive name can be: a path of at most 259 characters.
inline constexpr std::size_t kMaxArchiveNameLength = 259;

// True when `name` can name a file of an archive: 1 to 259 bytes, none of them zero. Any other
// byte may be part of a name (a scenario's string naming a sound may hold a tab).
bool isArchiveName(std::string_view name);

// Splits listfile text fed in pieces of any size into names: a line feed ends a line, a carriage
// return before it is dropped, and lines that cannot be archive names (empty, too long, holding
// a zero byte) are skipped. Blanks are kept: names may hold them. Holds at most one line.
class ListfileLines {
public:
  explicit ListfileLines(std::function<void(std::string_view)> onName) : onName_(std::move(onName)) {}
  void feed(std::span<const std::uint8_t> bytes);
  // The last line, when the text does not end in a line feed.
  void finish();

private:
  void endLine();
  std::function<void(std::string_view)> onName_;
  std::string line_;
  bool overlong_ = false;  // the current line is already longer than any name: it is skipped
};

// The distinct names of a listfile, in order of first appearance (the first kMaxListfileBytes).
std::vector<std::string> parseListfile(std::span<const std::uint8_t> bytes);

// Splits a string of lines (listfile paths, one per line) into its non-empty lines, each without
// a carriage return before its line feed.
std::vector<std::string> splitLines(std::string_view text);

// One hash-table slot of a listing.
enum class SlotStatus : std::uint32_t { empty = 0, named = 1, unnamed = 3 };
struct ListedSlot {
  SlotStatus status = SlotStatus::empty;
  std::string name;  // set when named
  SlotInfo info;
};

// Every slot of the archive's hash table, named from the always-known names (the scenario and the
// archive's special files "(listfile)", "(attributes)", "(signature)"), `names`, the
// listfiles at `listfilePaths` (UTF-8; a path that cannot be read adds nothing) and the archive's own
// "(listfile)" (when it can be read), in that order: a used slot takes the first name whose two
// check hashes it holds; a used slot that no name matches is unnamed. Listfiles are read only
// while some used slot is still unnamed.
std::vector<ListedSlot> listArchive(const Archive& archive, std::span<const std::string> names,
                                    std::span<const std::string> listfilePaths = {});

}  // namespace mpq
