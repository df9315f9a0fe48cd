#pragma once
// The narrow doors through which the decks and features reach one another.
// A deck never touches a peer's fields: it asks the peer's door, which the
// application wires when it builds the decks (Board::doors). UI thread only.

#include <functional>
#include <string>

namespace vl {

// Play phase of a deck; the values are those stored and compared by the
// deck logic: 5 just loaded, 0 idle or stopped, 1 started (playing, paused
// or fading).
enum class Phase : int { Idle = 0, Started = 1, Loaded = 5 };

// The Velmora deck's transport state, shown in Label50 as its text.
enum class VlState { Stop, Play, Pause };
const char* ToText(VlState s) noexcept;

// What the fades and the other decks may ask of the Velmora deck.
class VelmoraDoor {
public:
    virtual ~VelmoraDoor() = default;
    virtual Phase phase() const = 0;
    virtual VlState state() const = 0;
    virtual void setState(VlState s) = 0;
    // The one place the deck's sound level is set: level / 100 (0..100).
    virtual void applyLevel(int level) = 0;
    virtual void pauseSound() = 0;
    // Stops the stream at once: phase idle, position bar 0.
    virtual void stopAtOnce() = 0;
    // Writes `text` into the "position" field of the opened row and saves.
    virtual void writePosition(const std::string& text) = 0;
    // The list click: opens the selected row again when the deck is stopped.
    virtual void reopenSelected() = 0;
    // Recomputes the list's full time.
    virtual void summtimevlClick() = 0;
};

// What the fades and the Velmora deck may ask of the music deck.
class MusicDoor {
public:
    virtual ~MusicDoor() = default;
    virtual Phase phase() const = 0;
    virtual void applyLevel(int level) = 0;
    virtual void pauseSound() = 0;
    // Stops the stream at once: phase idle, position bar 0.
    virtual void stopAtOnce() = 0;
};

// What the fades and the dialogs may ask of the ten slots.
class SlotsDoor {
public:
    virtual ~SlotsDoor() = default;
    virtual bool playing(int n) const = 0; // n is 1..10
    virtual void stop(int n) = 0;
    virtual void loadtpClick() = 0;
    // Shows `name` as slot n's title.
    virtual void setName(int n, const std::string& name) = 0;
    // The titles of a fresh program: "demovl" on slot 1, the others empty.
    virtual void resetNames() = 0;
};

// What the Velmora transport asks of the fades.
class FadesDoor {
public:
    virtual ~FadesDoor() = default;
    // STOP's fade of the Velmora deck: the tick stops the deck, at once
    // without DIM VL, after the fade with it.
    virtual void startFadeOutVLStop() = 0;
    // Ends a running Velmora stop fade at once; true when one ran.
    virtual bool endFadeOutVLStop() = 0;
};

// What the program panels, the portable copy and the dialogs ask of the
// application that owns the decks.
class ShellDoor {
public:
    virtual ~ShellDoor() = default;
    // Writes the decks' state into the settings list.
    virtual void captureDecks() = 0;
    // Brings the decks to the state stored in the lists and the settings.
    virtual void loadDecks(bool startUp) = 0;
    // Loads the current program's five files (see MainForm).
    virtual void loadProgramFiles(bool settingsRequired) = 0;
    // Stops every slot, both decks and any fade at once.
    virtual void silenceDecks() = 0;
    // Checks in the background that the file of every list row is there and
    // plays; a check still running is cancelled (see FileCheck).
    virtual void checkFiles() = 0;
};

// The doors of one player, wired by the application.
struct Doors {
    VelmoraDoor* velmora = nullptr;
    MusicDoor* music = nullptr;
    SlotsDoor* slots = nullptr;
    FadesDoor* fades = nullptr;
    ShellDoor* shell = nullptr;
    // Raised by the program panels after a program was created; the
    // edit-current-program dialog listens while it exists.
    std::function<void(const std::string& title)> showEditDialog;
};

// The four fade levels, 0..100 (volume percent). The transports set them
// before they start a fade; the fader timers move them.
struct FadeLevels {
    int FadeInVL = 0;
    int FadeOutVL = 0;
    int FadeInMP = 0;
    int FadeOutMP = 0;
};

} // namespace vl
