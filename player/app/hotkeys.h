#pragma once
// The fourteen system-wide hotkeys: F1 switches the other thirteen (the ten
// slot digits and P, A, S of the Velmora transport) on and off together. A
// key press runs exactly the click of its button. A key that another program
// holds is tried again each time F1 switches the keys on and every few
// seconds on `hotkeytimer`; the title strip and the indicators show which
// keys the player really has. UI thread only.

#include "player/controls/controls.h"
#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace vl {

class MainForm;

// Registers single keys, without modifiers, with the windowing system so
// their presses reach the player whatever window has the focus. One
// service is a route the keys take: X11 key grabs, or a desktop that binds
// them as global shortcuts.
class HotkeyService {
public:
    virtual ~HotkeyService() = default;
    // Keys are named by their virtual-key codes: 112 for F1, '0'..'9', 'P',
    // 'A', 'S'. False when the key cannot be taken (another program holds it).
    virtual bool grab(int vk) = 0;
    // Lets a key go; called for every key that grab() was asked for, taken
    // or not.
    virtual void ungrab(int vk) = 0;
    // Asked for and not answered yet: a desktop that binds keys answers
    // later. Such a key is neither live nor refused; the route calls
    // Hotkeys::retryRefused() once it has answered.
    virtual bool pending(int) const { return false; }
    // False when the route can take no key at all (no connection to a
    // windowing system): the title strip says so instead of naming keys.
    virtual bool reachable() const { return true; }

    // The route's name in the title strip ("X11", "PORTAL", "NONE"); empty
    // names none.
    virtual std::string route() const { return {}; }
    // Why keys could not be taken, after their names in the title strip.
    virtual std::string refusedWords() const { return "in use elsewhere"; }
    // The message naming the keys that could not be taken ("1, P"); one: a
    // single key. Empty: nothing to add to what the operator has been told.
    virtual std::string refusedMessage(const std::string& keys, bool one) const;
};

class Hotkeys {
public:
    static constexpr int kCount = 14;

    struct Binding {
        int vk;              // virtual-key code
        const char* button;  // whose click the key runs (none for F1)
        const char* label;   // indicator label (Label34 for F1)
    };
    static const std::array<Binding, kCount> kBindings;

    Hotkeys(MainForm& form, HotkeyService& service);
    ~Hotkeys();
    Hotkeys(const Hotkeys&) = delete;
    Hotkeys& operator=(const Hotkeys&) = delete;

    // F1 active, the others inactive, Label34 "HOTKEY: OFF (F1)".
    void start();

    // A press of hotkey i (1..14): LMDGlobalHotKey1KeyDown .. 14KeyDown.
    void keyDown(int i);
    // The press of a key by its virtual-key code, as the service reports it.
    void keyDownVk(int vk);

    void LMDGlobalHotKey1KeyDown();
    // Switches the keys on or off, as F1 does when they are not so already.
    void setOn(bool on);

    bool active(int i) const { return m_active[static_cast<std::size_t>(i - 1)]; }
    // Active and really taken from the windowing system.
    bool live(int i) const { return wanted(static_cast<std::size_t>(i - 1)) && m_grabbed[static_cast<std::size_t>(i - 1)]; }

    // hotkeytimer: tries again every active key that is not taken. Keys
    // that were waiting for the route's answer and are refused are told.
    void retryRefused();

    // While one of the player's own text fields has the keyboard focus the
    // thirteen keys are let go, so that typing reaches the field; F1 stays.
    // They are taken again when the field loses the focus.
    void setTyping(bool typing);
    bool typing() const { return m_typing; }

    // Moves the keys to another route: every key is let go on the old one
    // and the active keys are taken on the new one; keys it refuses are
    // told again. The service must outlive this object or the next switch.
    void useService(HotkeyService& service);
    const HotkeyService& service() const { return *m_service; }

    // How the title strip and the messages name a key: "F1", "1", "P".
    static std::string keyName(int vk);

private:
    void setActive(int i, bool on);
    // Active, and not let go for typing.
    bool wanted(std::size_t k) const;
    // Takes or lets go of a key as wanted() says.
    void sync(std::size_t k);
    // Asks the route for an active key that is not taken.
    void take(std::size_t k);
    // Lets go of a key the route was asked for.
    void release(std::size_t k);
    // Label34, the indicators and the retry timer after the keys changed.
    void showState();
    void tellRefused();

    MainForm& m_form;
    struct KeyUi {
        ui::Button* button = nullptr; // whose click the key runs (none for F1)
        ui::Label* indicator = nullptr;
    };
    std::array<KeyUi, kCount> m_keys{};
    // The controls this class works with, bound once at construction.
    struct Ui {
        ui::Label& Label34;
        ui::Timer& hotkeytimer;
    };
    static Ui bindUi(ui::Controls& c);
    Ui m_ui;
    HotkeyService* m_service;
    std::array<bool, kCount> m_active{};
    std::array<bool, kCount> m_grabbed{};
    std::array<bool, kCount> m_asked{}; // grab() called since the last ungrab()
    bool m_typing = false;
    std::set<int> m_told; // keys the operator has been told could not be taken
    std::vector<std::string> m_untold; // refused by this switch, not yet told
};

} // namespace vl
