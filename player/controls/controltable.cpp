/*
 * Builds the main window's ui::Controls by adding each named control in turn and giving it its
 * starting caption, text, range, position, visibility or timer interval, then returns the set by
 * value. Buttons, labels, lamps and sliders come from kButtons, kLabels, kLamps and kSliders. Each
 * of the ten slots gets its six controls from kSlotNames. Panels, lists, combo boxes and timers
 * are added directly. A lookup such as c.button or c.label is made only after that name was added,
 * so a setting that looks a control up must stay below the add that creates it.
 */
#include "player/controls/controltable.h"

#include "player/controls/form.h"

namespace vl {

// One entry per slot, in slot order 1..10. The control numbers do not follow the slot number: slot
// 6 uses AdvTrackBar12 and VrUserLed7, and slot 10 uses Label24. A slot's controls must therefore
// be found through this table, not built from n. The key field is the text its hint label shows.
const SlotNames kSlotNames[10] = {
    {"LMDSpeedButton8", "Label19", "AdvTrackBar3", "VrUserLed2", "Label38", "1"},
    {"LMDSpeedButton9", "Label20", "AdvTrackBar4", "VrUserLed1", "Label39", "2"},
    {"LMDSpeedButton10", "Label21", "AdvTrackBar5", "VrUserLed3", "Label40", "3"},
    {"LMDSpeedButton11", "Label22", "AdvTrackBar6", "VrUserLed4", "Label41", "4"},
    {"LMDSpeedButton12", "Label23", "AdvTrackBar7", "VrUserLed8", "Label42", "5"},
    {"LMDSpeedButton13", "Label28", "AdvTrackBar12", "VrUserLed7", "Label47", "6"},
    {"LMDSpeedButton14", "Label27", "AdvTrackBar11", "VrUserLed6", "Label46", "7"},
    {"LMDSpeedButton15", "Label26", "AdvTrackBar9", "VrUserLed5", "Label45", "8"},
    {"LMDSpeedButton16", "Label25", "AdvTrackBar8", "VrUserLed10", "Label44", "9"},
    {"LMDSpeedButton17", "Label24", "AdvTrackBar10", "VrUserLed9", "Label43", "0"},
};

// The same eleven bars, in the same order, as the kSliders entries from AdvTrackBar2 on, so their
// starting state comes from there: AdvTrackBar2 is 0..100 at 50, AdvTrackBar21 0..100 at 75,
// AdvTrackBar22 0..30 at 20, and the eight others 0..30 at 15.
const char* const kMixerBars[11] = {"AdvTrackBar2",  "AdvTrackBar21", "AdvTrackBar22",
                                    "AdvTrackBar20", "AdvTrackBar19", "AdvTrackBar17",
                                    "AdvTrackBar18", "AdvTrackBar16", "AdvTrackBar15",
                                    "AdvTrackBar14", "AdvTrackBar13"};

namespace {

// A button's name and the caption set on it; the AUDIO and REMOTE loops below reuse it as inline
// lists.
struct ButtonDef {
    const char* name;
    const char* caption;
};

// Buttons whose caption is drawn as text; the others show a glyph.
const ButtonDef kButtons[] = {
    {"LMDSpeedButton1", ""},       {"LMDSpeedButton40", ""},
    {"LMDSpeedButton2", "DIM VL"}, {"LMDSpeedButton3", "DIM MP"},
    {"LMDSpeedButton5", "PL 1"},   {"LMDSpeedButton6", "PL 2"},
    {"LMDSpeedButton7", ""},       {"LMDSpeedButton18", ""},
    {"LMDSpeedButton21", ""},      {"LMDSpeedButton19", ""},
    {"LMDSpeedButton20", ""},      {"LMDSpeedButton22", ""},
    {"LMDSpeedButton23", "PRE"},   {"LMDSpeedButton24", "NXT"},
    {"LMDSpeedButton29", "PLAY"},  {"LMDSpeedButton27", "PAUSE"},
    {"LMDSpeedButton35", "STOP"},  {"LMDSpeedButton38", "REPEAT"},
    {"LMDSpeedButton31", "AUTOPAUSE"},
    {"LMDSpeedButton26", "PRE"},   {"LMDSpeedButton25", "NXT"},
    {"LMDSpeedButton30", "PLAY"},  {"LMDSpeedButton28", "PAUSE"},
    {"LMDSpeedButton37", "STOP"},  {"LMDSpeedButton39", "REPEAT"},
    {"LMDSpeedButton32", "AUTOPAUSE"},
    {"LMDSpeedButton33", "RST"},   {"LMDSpeedButton34", "MONO"},
    {"LMDSpeedButton36", "STOP ALL"},
    {"AdvSmoothButton1", "OPEN \nPROGRAMM"},
    {"AdvSmoothButton2", "CREATE NEW PROGRAMM"},
    {"AdvSmoothButton3", "EDIT CURRENT PROGRAMM"},
    {"AdvSmoothButton4", "SAVE CURRENT PROGRAMM AS"},
    {"AdvSmoothButton5", "ADD TRACK TO MUSIC PLAYER"},
    {"AdvSmoothButton6", "SAVE PROGRAMM TO TEMP DRIVE"},
    {"AdvSmoothButton17", kCaptionTempDrive},
    {"AdvSmoothButton14", "SAVE PROGRAMM TO HARD DRIVE"},
    {"AdvSmoothButton9", " PLAYER ONLY TOP"},
    {"AdvSmoothButton19", "CLOSE"},
    {"AdvSmoothButton7", "OPEN PROGRAMM"},
    {"AdvSmoothButton8", "CLOSE"},
    {"AdvSmoothButton10", "SAVE PROGRAMM"},
    {"AdvSmoothButton11", "CLOSE"},
    {"AdvSmoothButton12", "CREATE PROGRAMM"},
    {"AdvSmoothButton13", "CLOSE"},
    {"AdvSmoothButton15", "SAVE PROGRAMM"},
    {"AdvSmoothButton16", "CLOSE"},
};

// A label's name and starting text, also reused by the panel loops below.
struct LabelDef {
    const char* name;
    const char* text;
};

// Label34 starts with the hotkey-off text; Label35..37, Label49 and Label50 get their visibility
// and colour after this table is applied.
const LabelDef kLabels[] = {
    {"Label31", "PROGRAMM: "},
    {"Label32", "MAIN MENU"},
    {"Label33", "SPECTRUM"},
    {"Label34", kHotkeyOff},
    {"Label35", " P"},
    {"Label36", "A"},
    {"Label37", "S"},
    {"Label17", ""},
    {"Label18", ""},
    {"Label2", "TRACK NAME                              REMAINED | PASSED"},
    {"Label8", "FULL TIME"},
    {"Label29", "00:00:00"},
    {"Label9", "FULL TIME"},
    {"Label30", "00:00:00"},
    {"Label12", "TRACK PLAYER"},
    {"Label4", "MASTER    L     R"},
    {"Label49", ""},
    {"Label50", ""},
    {"checklabel", ""}, // the file check's summary
};

// Lamps added unlit; only VrUserLed13 is lit afterwards. The slot lamps VrUserLed1..10 come from
// kSlotNames instead.
const char* const kLamps[] = {"VrLed1",      "VrLed2",      "VrLed3",      "VrLed4",
                              "VrLed5",      "VrLed6",      "VrLed7",      "VrUserLed11",
                              "VrUserLed12", "VrUserLed13", "VrUserLed14"};

// A slider's bounds and start value, passed to setRange and then setPosition.
struct SliderDef {
    const char* name;
    int min, max, position;
};

// Sliders outside the slots; the entries from AdvTrackBar2 on are the bars kMixerBars names.
const SliderDef kSliders[] = {
    {"AdvTrackBar1", 0, 100, 70},  // music master
    {"AdvTrackBar23", 0, 100, 0},  // music position (bytes once a track is open)
    {"AdvTrackBar24", 0, 100, 0},  // Velmora position
    {"AdvTrackBar2", 0, 100, 50},  // pan
    {"AdvTrackBar21", 0, 100, 75}, // Velmora master
    {"AdvTrackBar22", 0, 30, 20},  // gain
    {"AdvTrackBar20", 0, 30, 15},  {"AdvTrackBar19", 0, 30, 15}, {"AdvTrackBar17", 0, 30, 15},
    {"AdvTrackBar18", 0, 30, 15},  {"AdvTrackBar16", 0, 30, 15}, {"AdvTrackBar15", 0, 30, 15},
    {"AdvTrackBar14", 0, 30, 15},  {"AdvTrackBar13", 0, 30, 15},
};

} // namespace

ui::Controls MakeMainControls()
{
    ui::Controls c;
    // Of the three forms only TmainForm1 keeps its default visibility; TForm2 and TForm3 start
    // hidden.
    c.add<ui::Form>("TmainForm1");
    c.add<ui::Form>("TForm2").setVisible(false);
    c.add<ui::Form>("TForm3").setVisible(false);

    // The lists start with the demo rows.
    c.add<ui::ListBox>("LMDListBox1").setRows({"demovl;00:01:16;demovl.mp3;76"});
    auto& pl2 = c.add<ui::ListBox>("LMDListBox2");
    pl2.setRows({"demovl;00:01:16;demovl.mp3;76"});
    pl2.setVisible(false);
    auto& tp = c.add<ui::ListBox>("LMDListBox3");
    tp.setRows({"demovl.mp3;100;demovl"});
    tp.setVisible(false);
    // Fields 4 to 14 of this row hold 50, 50 and then nine 15s, the eleven mixer values. They
    // differ from the bars' own starting positions, which are 75 and 20 for the second and third.
    c.add<ui::ListBox>("LMDListBox4")
        .setRows({"demovl;00:01:16;demovl.mp3;0;50;50;15;15;15;15;15;15;15;15;15;0;76"});

    // LMDSpeedButton8 to 17 are not in kButtons because the slot loop adds them with an image
    // instead of a caption.
    for (const auto& b : kButtons)
        c.add<ui::Button>(b.name).setCaption(b.caption);
    // Of the save buttons only AdvSmoothButton14 starts disabled.
    c.button("AdvSmoothButton14").setEnabled(false);
    // Hidden buttons whose names match the loadtpClick and summtimevlClick door calls. summtimevl
    // and summtimemp get their captions through a second lookup, so each lookup must follow its
    // add.
    c.add<ui::Button>("loadtp").setVisible(false);
    c.add<ui::Button>("summtimevl").setVisible(false);
    c.button("summtimevl").setCaption("summtimevl");
    c.add<ui::Button>("summtimemp").setVisible(false);
    c.button("summtimemp").setCaption("summtimemp");

    for (const auto& l : kLabels)
        c.add<ui::Label>(l.name).setText(l.text);
    // Hiding runs after the text loop because c.label finds only labels already added.
    for (const char* hidden : {"Label35", "Label36", "Label37", "Label49", "Label50"})
        c.label(hidden).setVisible(false);
    for (const char* red : {"Label35", "Label36", "Label37"})
        c.label(red).setColor(0xFF0000);

    for (const char* l : kLamps)
        c.add<ui::Lamp>(l);
    c.lamp("VrUserLed13").setLit(true); // PL1 shown

    for (const auto& s : kSliders) {
        auto& sl = c.add<ui::Slider>(s.name);
        sl.setRange(s.min, s.max);
        sl.setPosition(s.position);
    }

    // Six controls per slot. The button shows image 7 and no caption, the title label starts
    // empty, and the volume bar starts at 100 of 0..100. The hint label carries the slot's key,
    // for example "0" for slot 10, and starts hidden.
    for (const auto& slot : kSlotNames) {
        c.add<ui::Button>(slot.button).setImage(7);
        c.add<ui::Label>(slot.label);
        auto& vol = c.add<ui::Slider>(slot.volume);
        vol.setRange(0, 100);
        vol.setPosition(100);
        c.add<ui::Lamp>(slot.lamp);
        auto& hint = c.add<ui::Label>(slot.hint);
        hint.setText(slot.key);
        hint.setColor(0xFF0000);
        hint.setVisible(false);
    }

    for (const char* meter : {"AdvSmoothProgressBar3", "AdvSmoothProgressBar4"})
        c.add<ui::ProgressBar>(meter).setMaximum(32768);

    c.add<ui::Panel>("LMDBackPanel1").setHeight(800);
    c.add<ui::Panel>("pb1").setHeight(0);
    c.add<ui::Panel>("LMDBackPanel2").setVisible(false);
    c.add<ui::Panel>("LMDBackPanel8").setVisible(false);

    // Program panels: open, save as, create.
    for (const char* p : {"LMDBackPanel3", "LMDBackPanel4", "LMDBackPanel5"})
        c.add<ui::Panel>(p).setVisible(false);
    c.add<ui::ComboBox>("ComboBox1").setSorted(true);
    c.add<ui::ComboBox>("ComboBox2").setVisible(false);
    c.add<ui::ComboBox>("ComboBox3").setVisible(false);
    c.add<ui::Edit>("AdvEdit1");
    c.add<ui::Edit>("AdvEdit2");
    // Portable copy: folder panel and progress panel.
    for (const char* p : {"LMDBackPanel6", "LMDBackPanel7"})
        c.add<ui::Panel>(p).setVisible(false);
    for (const char* l : {"LMDLabel9", "LMDLabel10", "Label48", "LMDLabel12"})
        c.add<ui::Label>(l);
    // AdvSmoothProgressBar1 keeps the control's own maximum; only AdvSmoothProgressBar2 is given
    // 100.
    c.add<ui::ProgressBar>("AdvSmoothProgressBar1");
    c.add<ui::ProgressBar>("AdvSmoothProgressBar2").setMaximum(100);
    // LMDLabel3 and LMDLabel8 share one hidden warning text and colour.
    for (const char* l : {"LMDLabel3", "LMDLabel8"}) {
        auto& label = c.add<ui::Label>(l);
        label.setText("ENTER OTHER NAME");
        label.setColor(0xFF0000);
        label.setVisible(false);
    }

    // The AUDIO panel: devices, figures, TEST, CHECK; its lamp in the title strip.
    c.add<ui::Button>("AudioMenuButton").setCaption("AUDIO");
    c.add<ui::Panel>("AudioPanel").setVisible(false);
    // AudioStatus and AudioMessage start empty, while OutputLamp starts with its text.
    for (const auto& l : {LabelDef{"AudioTitle", "AUDIO"}, LabelDef{"ShowTitle", "SHOW OUTPUT"},
                          LabelDef{"ListenTitle", "PRE-LISTEN"}, LabelDef{"AudioStatus", ""},
                          LabelDef{"AudioMessage", ""}, LabelDef{"OutputLamp", "\u25CF OUTPUT"}})
        c.add<ui::Label>(l.name).setText(l.text);
    c.add<ui::ListBox>("ShowDeviceList");
    c.add<ui::ListBox>("ListenDeviceList");
    for (const auto& b : {ButtonDef{"AudioTestShow", "TEST SHOW"},
                          ButtonDef{"AudioTestListen", "TEST PRE-LISTEN"},
                          ButtonDef{"AudioCheck", "CHECK FILES"}, ButtonDef{"AudioClose", "CLOSE"}})
        c.add<ui::Button>(b.name).setCaption(b.caption);

    // The REMOTE panel: the OSC and MIDI routes, the actions and their pads.
    c.add<ui::Button>("RemoteMenuButton").setCaption("REMOTE");
    c.add<ui::Panel>("RemotePanel").setVisible(false);
    // RemoteOsc, RemoteMidi, RemoteMessage and RemoteLamp start empty.
    for (const auto& l : {LabelDef{"RemoteTitle", "REMOTE"}, LabelDef{"RemoteOsc", ""},
                          LabelDef{"RemoteMidi", ""}, LabelDef{"RemoteActionTitle", "ACTION"},
                          LabelDef{"RemoteTriggerTitle", "MIDI PAD OR PEDAL"}, LabelDef{"RemoteMessage", ""},
                          LabelDef{"RemoteLamp", ""}})
        c.add<ui::Label>(l.name).setText(l.text);
    c.add<ui::ListBox>("RemoteActionList");
    c.add<ui::ListBox>("RemoteTriggerList");
    for (const auto& b : {ButtonDef{"RemoteLearn", "LEARN"}, ButtonDef{"RemoteClear", "CLEAR"},
                          ButtonDef{"RemoteClose", "CLOSE"}})
        c.add<ui::Button>(b.name).setCaption(b.caption);

    // Each TimerDef row gives a timer's interval and whether it runs from the start.
    struct TimerDef {
        const char* name;
        int interval;
        bool enabled;
    };
    // Only Timer1, Timervl and Timermp run at start. The six fader timers, all at 40, and the
    // feature timers start off.
    const TimerDef timers[] = {
        {"Timer1", 50, true},         {"Timervl", 30, true},        {"Timermp", 30, true},
        {"faderinvl", 40, false},     {"faderoutvl", 40, false},    {"faderoutvlstop", 40, false},
        {"faderinmp", 40, false},     {"faderoutmp", 40, false},    {"faderoutmpstop", 40, false},
        {"copytimer", 50, false}, // mirrors a running portable copy into its panel
        {"hotkeytimer", 3000, false}, // tries again the hotkeys another program held
        {"audiotimer", 1000, false},  // the output's state in the AUDIO panel and its lamp
        {"checktimer", 20, false}, // applies the file check's results while it runs
        {"remotetimer", 10, false},   // runs what OSC and MIDI asked for, on the UI thread
    };
    for (const auto& t : timers) {
        auto& timer = c.add<ui::Timer>(t.name);
        timer.setInterval(t.interval);
        timer.setEnabled(t.enabled);
    }
    // Returned by value, so the caller holds the whole set.
    return c;
}

} // namespace vl
