// The "&Open Map" and "&Save Map" commands of the desktop program: each asks the user for a path
// (and whatever else the core's outcome says must be asked), calls the core, and shows the
// outcome's notices as message boxes in the order they come. Everything is asked and shown through
// the process's desktop (ui/desktop.h); nothing here includes <windows.h>.
#pragma once

#include "map/map_files.h"
#include "map/save_map.h"
#include "optimiser/build_options.h"
#include "settings/settings.h"
#include "ui/desktop.h"

#include <optional>
#include <string>

namespace shrinko2 {

struct GameData;

namespace ui {

// What the desktop program holds between its commands: the settings and the file they are kept
// in, the choices the window shows, and the open map (none before the first open, and after an
// open that failed).
struct Session {
  std::string settingsPath;
  Settings settings;
  Choices choices;
  std::optional<OpenMap> map;
};

// The open dialog: map archives or a bare scenario, from the start folder of `settings`.
OpenFileRequest openMapRequest(const Settings& settings);

// Asks for a map (the dialog's filter says how it is read), opens it into session.map and shows
// what the open has to say. Returns true when a new map is open; the window then shows its
// opened-map layout and refills its file list. On a cancelled dialog the previous map stays open;
// otherwise it is gone, whether or not the new one opens. The folder of the chosen map becomes
// the settings' StartDir when "SaveLastDir" is on.
bool openMapCommand(Session& session);

// Checks session.map for a save with session.choices, asks for the output path, saves the map
// there (the builders read `data`) and returns the outcome; every failure is also shown as a
// message. The folder of a save that reached its target becomes the settings' StartDir when
// "SaveLastDir" is on.
SaveOutcome saveMapCommand(Session& session, const GameData& data, const SaveOverrides& overrides = {});

}  // namespace ui
}  // namespace shrinko2
