// One choice for every sound, or every other file, of a map (--sounds, --others).
#pragma once

#include <string>
#include <vector>

namespace shrinko2 {
struct OpenMap;
}

namespace shrinko2::cli {

// The choices a whole kind of file may be given, as --help and the refusals list them.
inline constexpr const char* kSoundChoices[] = {"low", "medium", "high", "keep", "none"};
inline constexpr const char* kOtherChoices[] = {"type1", "type2", "none", "skip"};

// Gives every sound of `map` the choice `sounds`, and every file that is neither the
// scenario nor a sound the choice `others` (either may be empty: no change). A file that one of
// `fileChoices` (NAME=CHOICE) names is left to that choice. A file that cannot take the choice
// (one that could not be read, say) keeps its own; the result has a warning for each.
std::vector<std::string> applyChoicesOfEveryFile(OpenMap& map, const std::string& sounds, const std::string& others,
                                                 const std::vector<std::string>& fileChoices);

}  // namespace shrinko2::cli
