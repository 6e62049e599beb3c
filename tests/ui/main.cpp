// The desktop program's test runner: loads the game data appended to this executable, as the
// program does, and registers the window classes once.
#include "gamedata/game_data.h"
#include "settings/settings.h"
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (const shrinko2::GameDataStatus loaded = shrinko2::loadGameData(shrinko2::ui::gameData); !loaded) {
    std::fprintf(stderr, "%s\n", loaded.message().c_str());
    return 1;
  }
  if (!shrinko2::ui::registerWindowClasses(GetModuleHandleA(nullptr))) {
    std::fprintf(stderr, "the window classes could not be registered\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
