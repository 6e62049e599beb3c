// The "&Open Map" and "&Save Map" commands of the desktop program: each asks the user for a path
// (and whatever else the core's outcome says must be asked), calls the core, and shows the
// outcome's notices as message boxes in the order they come. Everything is asked and shown through
// the process's desktop (ui/desktop.h); nothing here includes <windows.h>.
#pragma once

#include "map/save_map.h"
#include "ui/desktop.h"

namespace shrinko2 {

struct GameData;

namespace ui {

// The open dialog: map archives or a bare scenario, from the start folder of the settings.
OpenFileRequest openMapRequest();

// Asks for a map (the dialog's filter says how it is read), opens it and shows what the open has
// to say. Returns true when a new map is open; the window then shows its opened-map layout and
// refills its file list. On a cancelled dialog the previous map stays open.
bool openMapCommand();

// Checks the open map for a save, asks for the output path, saves the open map there (the
// builders read `data`) and returns the outcome; every failure is also shown as a message.
SaveOutcome saveMapCommand(const GameData& data, const SaveOverrides& overrides = {});

}  // namespace ui
}  // namespace shrinko2
