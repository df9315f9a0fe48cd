#pragma once
// The main window's controls with their initial state, as the window is
// first built: names, captions, ranges, initial positions and visibility.

#include "player/controls/controls.h"

namespace vl {

ui::Controls MakeMainControls();

// The captions of the program-management and menu buttons.
inline constexpr const char* kCaptionTempDrive = "SET PROGRAMM AS TEMP DRIVE";
inline constexpr const char* kCaptionHardDrive = "SET PROGRAMM AS HARD DRIVE";
inline constexpr const char* kHotkeyOff = "HOTKEY: OFF (F1)";
inline constexpr const char* kHotkeyOn = "HOTKEY: ON (F1)";

// Slot n (1..10): button, name label, volume bar, lamp and hotkey hint names.
struct SlotNames {
    const char* button;
    const char* label;
    const char* volume;
    const char* lamp;
    const char* hint;
    const char* key;
};
extern const SlotNames kSlotNames[10];

// The Velmora mixer bars in row-field order 4..14 (pan, master, gain, eq1..eq8).
extern const char* const kMixerBars[11];

} // namespace vl
