#include "ui/file_manager.h"

#include "ui/desktop.h"
#include "map/map_files.h"
#include "ui/controls.h"
#include "ui/main_window.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace shrinko2::ui {

namespace {

constexpr std::uint32_t kKindMask = kSaveScenario | kSaveSound;

// The table entry behind a list item; none for an item whose data names no entry.
MapFile* fileOfItem(int item) {
  if (item < 0) return nullptr;
  const LRESULT index = SendMessageA(mainWindow.fileList, LB_GETITEMDATA, static_cast<WPARAM>(item), 0);
  if (!session.map || index == LB_ERR || index < 0 || static_cast<std::size_t>(index) >= session.map->files.entries.size())
    return nullptr;
  return &session.map->files.entries[static_cast<std::size_t>(index)];
}

// The item with the focus rectangle: in an extended-selection list the one the user last
// clicked, selected or not.
MapFile* focusedFile() {
  return fileOfItem(static_cast<int>(SendMessageA(mainWindow.fileList, LB_GETCARETINDEX, 0, 0)));
}

std::vector<MapFile*> selectedFiles() {
  const LRESULT count = SendMessageA(mainWindow.fileList, LB_GETSELCOUNT, 0, 0);
  if (count <= 0) return {};
  std::vector<int> items(static_cast<std::size_t>(count));
  const LRESULT got =
      SendMessageA(mainWindow.fileList, LB_GETSELITEMS, items.size(), reinterpret_cast<LPARAM>(items.data()));
  std::vector<MapFile*> files;
  for (LRESULT i = 0; i < got && i < count; ++i)
    if (MapFile* file = fileOfItem(items[static_cast<std::size_t>(i)])) files.push_back(file);
  return files;
}

template <std::size_t N>
void fillCombo(const std::array<const char*, N>& entries) {
  SendMessageA(mainWindow.compressionCombo, CB_RESETCONTENT, 0, 0);
  for (const char* entry : entries) SendMessageA(mainWindow.compressionCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
}

}  // namespace

int choicePositionOfFlags(std::uint32_t saveFlags) {
  if (saveFlags & kSaveDoNotAdd) return 0;
  switch (saveFlags & 0x303) {
    case 0: return 1;      // "None"
    case 3: return 2;      // "Low"
    case 1: return 3;      // "Medium"
    case 2: return 4;      // "High"
    case 0x200: return 2;  // "Type 1"
    case 0x100: return 3;  // "Type 2"
    default: return -1;
  }
}

std::string fileListText(const MapFile& file) {
  if (!file.unreadable) return file.name;
  return file.name + (file.storedForm ? kStoredFormNote : kUnreadableNote);
}

void fillFileList() {
  HWND list = mainWindow.fileList;
  if (!list) return;
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  HDC dc = GetDC(list);
  HGDIOBJ previousFont = SelectObject(dc, mainWindow.controlFont);
  LONG widest = 0;
  const std::size_t files = session.map ? session.map->files.entries.size() : 0;
  for (std::size_t i = 0; i < files; ++i) {
    const std::string text = fileListText(session.map->files.entries[i]);
    const LRESULT item = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    if (item >= 0) SendMessageA(list, LB_SETITEMDATA, static_cast<WPARAM>(item), static_cast<LPARAM>(i));
    SIZE extent{};
    if (GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent)) widest = std::max(widest, extent.cx);
  }
  SelectObject(dc, previousFont);
  ReleaseDC(list, dc);
  // A few pixels beyond the text, as the list indents its items; no scroll bar when all fits.
  constexpr LONG kItemMargin = 6;
  SendMessageA(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest + kItemMargin), 0);
}

void showFileProperties() {
  MainWindow& w = mainWindow;
  MapFile* file = focusedFile();
  if (!file) return;
  EnableWindow(w.compressionCombo, TRUE);
  if (file->saveFlags & kSaveSound) {
    fillCombo(kSoundChoices);
    EnableWindow(w.waveConvertCheck, TRUE);
    char title[80];
    std::snprintf(title, sizeof title, "File Properties (MBRF = %u, TRIG = %u)", static_cast<unsigned>(file->mbrfRefs),
                  static_cast<unsigned>(file->trigRefs));
    SetWindowTextA(w.filePropertiesGroup, title);
    setCheck(w.waveConvertCheck, file->waveConvert != kWaveKeep);
  } else {
    fillCombo(kFileChoices);
    setCheck(w.waveConvertCheck, false);
    EnableWindow(w.waveConvertCheck, FALSE);
    SetWindowTextA(w.filePropertiesGroup, "File Properties");
  }
  const int position = choicePositionOfFlags(file->saveFlags);
  if (position < 0) {
    showMessage("Something happan!==wut", "wut");
    SendMessageA(w.compressionCombo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    return;
  }
  SendMessageA(w.compressionCombo, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
}

void applyCompressionChoice() {
  MapFile* focused = focusedFile();
  if (!focused) return;
  const std::uint32_t kind = focused->saveFlags & kKindMask;
  const LRESULT position = SendMessageA(mainWindow.compressionCombo, CB_GETCURSEL, 0, 0);
  if (position < 0) return;
  std::uint32_t bits = 0;
  if (kind & kSaveSound) {
    if (static_cast<std::size_t>(position) < kSoundChoiceBits.size()) bits = kSoundChoiceBits[static_cast<std::size_t>(position)];
  } else if (static_cast<std::size_t>(position) < kFileChoiceBits.size()) {
    bits = kFileChoiceBits[static_cast<std::size_t>(position)];
  }
  // A choice that would leave the scenario out is refused, and the list shows the choice that stands.
  if (Status refusal = refusedChoice(*focused, kind | bits); !refusal) {
    showMessage(refusal.message(), "Error!", MessageIcon::Error, DialogOwner::MainWindow);
    showFileProperties();
    return;
  }
  for (MapFile* file : selectedFiles()) {
    if ((file->saveFlags & kKindMask) != kind) continue;
    // A file the map lists but could not deliver has no bytes to write: it stays out. (One whose
    // stored form was read goes in as stored, whatever compression is chosen for it.)
    if (file->unreadable && !file->storedForm) continue;
    file->saveFlags = kind | bits;
    file->explicitChoice = true;  // the user's own choice: written even where the stored form is smaller
  }
}

void applyWaveConvertChoice() {
  const LRESULT state = checkState(mainWindow.waveConvertCheck);
  if (state != BST_CHECKED && state != BST_UNCHECKED) return;
  for (MapFile* file : selectedFiles()) {
    if (!(file->saveFlags & kSaveSound)) continue;
    file->waveConvert = state == BST_CHECKED ? kWaveConvert : kWaveKeep;
    file->explicitChoice = true;
  }
}

}  // namespace shrinko2::ui
