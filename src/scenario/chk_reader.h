// Reading a scenario (CHK) image into a Scenario.
//
// A CHK image is a plain sequence of sections, no file header, no alignment:
//
//   offset 0  4 bytes  id, compared byte for byte ("VER " ends in a blank, "PUPx" has a small x)
//   offset 4  i32      body size, signed
//   offset 8  size     body; the next section starts right after it
//
// The reader keeps the sections the Scenario has a slot for when their size passes that
// section's test (the table in chk_reader.cpp) and steps over everything else. It never reads
// outside the image and every step moves forward, so the walk always ends.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace shrinko2 {

struct Scenario;

// What the walk did with one section.
enum class SectionFate : std::uint8_t {
  kept,             // stored in the Scenario (it may be replaced by a later one of the same id)
  unknownId,        // no slot in the Scenario: stepped over
  sizeRejected,     // the (present) body size fails the section's test: stepped over
  negativeSize,     // the walk stops here: a negative size gives no place for the next section
  shortHeader,      // fewer than 8 bytes left for a header: the walk stops here
};

// One section as the reader walked it, for `shrinko2 chk info` and the tests.
struct SectionReport {
  std::array<std::uint8_t, 4> id{};  // as stored; a cut-short header holds idLength real bytes
  int idLength = 4;
  std::int64_t offset = 0;           // of the section header from the start of the image
  std::int64_t declaredSize = 0;     // the i32 size as stored (0 when the header is cut short)
  std::int64_t bodySize = 0;         // body bytes present in the image (fewer when clipped)
  bool clipped = false;              // the declared body runs past the end of the image
  bool overlaid = false;             // kept over the start of an earlier, longer section
  SectionFate fate = SectionFate::unknownId;
  std::string_view rule;             // the section's size test ("size = 2", ...) or empty
};

// Clears `scenario` (a fresh Scenario{}, every buffer released) and fills it from `image`. The Scenario never points into
// `image`: everything kept is copied. With `walk` given, it receives one entry per section header
// met, in file order (its previous content is replaced).
void readScenario(Scenario& scenario, std::span<const std::uint8_t> image, std::vector<SectionReport>* walk = nullptr);

// A short text for each fate ("kept", "unknown id", ...), stable: chk info prints it.
std::string_view sectionFateName(SectionFate fate);

// Most text bytes the string table may copy in total. Strings may share text in the file and each
// becomes its own copy, so a hostile table (65535 offsets into one long text) could otherwise ask
// for terabytes. Strings met after the budget is spent are left absent, like a string whose
// offset lies beyond the section.
inline constexpr std::size_t kStringTextBudget = 64u << 20;

}  // namespace shrinko2
