// The fixture of the window tests: a fresh main window for each test, a scripted desktop that
// answers its dialogs, default settings in a settings file of the test's own, and no map open.
#pragma once

#include "support/recording_desktop.h"
#include "ui_test_support.h"

#include "ui/desktop.h"

#include <gtest/gtest.h>

#include <string>

namespace uitest {

class WindowTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Opens `path` through "&Open Map", the dialog answering with it and `filter` (0 archive,
  // 1 bare scenario), and waits until the window has its new size.
  void openMap(const std::string& path, int filter = 0);

  // The project's sample map (a custom game of version 205 with one sound) and its scenario
  // alone; `version` replaces the scenario's version.
  std::string sampleMap();
  std::string sampleScenario(std::uint16_t version = 205);

  // Reads the settings file again into the window's session, with the choices its defaults give.
  void reloadSettings();

  testsupport::RecordingDesktop dialogs;
  TempDir temp;
  std::string settingsFile;

private:
  shrinko2::Desktop* previousDesktop_ = nullptr;
};

}  // namespace uitest
