// Child controls made from tables: one row per control, as the window layouts are written.
#pragma once

#include <windows.h>

namespace shrinko2::ui {

struct ControlRow {
  const char* windowClass;  // "BUTTON", "STATIC", "LISTBOX", "COMBOBOX", "EDIT"
  const char* caption;
  DWORD style;              // WS_CHILD is added
  int x, y, width, height;  // client pixels
  HWND* handle;             // where the created control is kept
};

// Creates the controls of `rows` in order, each with extended style 0 and no identifier, sets
// `font` on it (redraw on) and shows it without activating it.
template <std::size_t N>
void createControls(HWND parent, const ControlRow (&rows)[N], HFONT font) {
  for (const ControlRow& row : rows) {
    HWND control = CreateWindowExA(0, row.windowClass, row.caption, WS_CHILD | row.style, row.x, row.y,
                                   row.width, row.height, parent, nullptr, GetModuleHandleA(nullptr), nullptr);
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    ShowWindow(control, SW_SHOWNA);
    *row.handle = control;
  }
}

// Answers a control's colour request (WM_CTLCOLOR...) with the settings' colours: buttons and
// labels take the form colours, edit fields and lists the input colours. The text colours go on
// the device context in `deviceContext`; the result is the brush of the background. False for
// any other message.
bool answerColourRequest(UINT message, WPARAM deviceContext, LRESULT& brush);

// The check state of a check box or radio button: BST_CHECKED, BST_UNCHECKED, BST_INDETERMINATE.
inline LRESULT checkState(HWND box) { return SendMessageA(box, BM_GETCHECK, 0, 0); }
inline void setCheck(HWND box, bool checked) {
  SendMessageA(box, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

}  // namespace shrinko2::ui
