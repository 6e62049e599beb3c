// The "File Manager" box of the Advanced Options panel: the map's files in a sorted list whose
// items carry their index in the file table, a compression choice list and "Compress WAV File".
// Several files can be selected; a choice applies to the selected files of the focused file's
// kind (sound, scenario, any other file).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace shrinko2 {
struct MapFile;
}

namespace shrinko2::ui {

// Entries of the compression choice list for a sound and for any other file, by position.
inline constexpr std::array<const char*, 5> kSoundChoices = {"Do Not Add", "None", "Low", "Medium", "High"};
inline constexpr std::array<const char*, 4> kFileChoices = {"Do Not Add", "None", "Type 1", "Type 2"};

// The save flag bits each position adds to the file's kind bits.
inline constexpr std::array<std::uint32_t, 5> kSoundChoiceBits = {0x10000000, 0, 3, 1, 2};
inline constexpr std::array<std::uint32_t, 4> kFileChoiceBits = {0x10000000, 0, 0x200, 0x100};

// What the list adds to the name of a file the map lists but the program could not read: one
// that no save can write, and one that a save carries over as the map stores it.
inline constexpr const char* kUnreadableNote = "  (cannot be read: not saved)";
inline constexpr const char* kStoredFormNote = "  (cannot be read: saved as stored)";

// The text of a file's list item: its name, and a note when it could not be read.
std::string fileListText(const MapFile& file);

// The list position that shows a file's save flags; -1 for a value no entry stands for.
int choicePositionOfFlags(std::uint32_t saveFlags);

// Empties the list and adds every file of the table, each item's data its table index. The list
// scrolls sideways as far as its longest item reaches.
void fillFileList();
// A selection change in the list: the combo box and the check box show the focused file.
void showFileProperties();
// A selection change in the combo box: every selected file of the focused file's kind takes it.
void applyCompressionChoice();
// "Compress WAV File" clicked: every selected sound is converted (ticked) or kept (unticked).
void applyWaveConvertChoice();

}  // namespace shrinko2::ui
