/*
 * Describes the main window's controls as data: build() fills one Place per widget, giving its
 * name, kind, rectangle, font, colour and parent panel, and MainLayout() builds the list once and
 * keeps it. MainWindow::buildWidgets walks the list in order, makes each widget, and finds the
 * parent by name with parents.at. So every panel must come before the entries that name it, or the
 * lookup throws. A child's coordinates are relative to its panel; all others are relative to the
 * 1000 by 800 content. MainDecorations() lists the fixed frames and captions that paintBackdrop
 * draws behind the widgets.
 */
#include "player/view/layout.h"

#include "player/controls/controltable.h"
#include "player/view/theme.h"

namespace vl::view {

namespace {

// Lamp colours are the lit colour and slider colours are the fill, as Place::color documents.
const QColor kGreen(0x39, 0xff, 0x5a);
const QColor kRedLamp(0xff, 0x3b, 0x30);
const QColor kAmber(0xff, 0xb0, 0x20);
const QColor kBlue(0x3c, 0xc8, 0xe6);
constexpr Qt::Alignment kCenter = Qt::AlignCenter;
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;

// The parent, when given, is the name of a Kind::Panel entry that must already be in the list.
Place button(const char* n, int x, int y, int w, int h, Glyph g = Glyph::None, int font = 11,
             const char* parent = nullptr)
{
    Place p{n, Kind::Button, x, y, w, h};
    p.glyph = g;
    p.fontPx = font;
    p.parent = parent;
    return p;
}

Place label(const char* n, int x, int y, int w, int h, int font, bool bold,
            Qt::Alignment a = Qt::AlignLeft | Qt::AlignVCenter, QColor ink = QColor())
{
    Place p{n, Kind::Label, x, y, w, h};
    p.fontPx = font;
    p.bold = bold;
    p.align = a;
    p.color = ink;
    return p;
}

// Lamps are square: size sets both width and height, so VrLed5 with size 10 is 10 by 10.
Place lamp(const char* n, int x, int y, QColor c, int size = 12)
{
    Place p{n, Kind::Lamp, x, y, size, size};
    p.color = c;
    return p;
}

Place slider(const char* n, Kind k, int x, int y, int w, int h, QColor fill)
{
    Place p{n, k, x, y, w, h};
    p.color = fill;
    return p;
}

// Order matters twice. A panel must precede its children. Among widgets that share a parent, later
// ones stack above earlier ones unless buildWidgets raises them.
std::vector<Place> build()
{
    std::vector<Place> l;
    // Labels given this ink take the theme's text colour. Labels left with the default QColor pass
    // an invalid colour to LabelWidget.
    const QColor ink = theme::kText;

    // Title strip.
    l.push_back(label("Label32", 8, 6, 74, 18, 12, true));
    l.push_back(label("Label33", 86, 6, 68, 18, 12, true));
    l.push_back(label("Label31", 157, 4, 776, 22, 19, false, kCenter));
    l.push_back(label("Label34", 164, 6, 360, 18, 11, true));
    l.push_back(label("RemoteLamp", 640, 6, 132, 18, 11, true, kRight));
    l.push_back(label("OutputLamp", 776, 6, 154, 18, 11, true, kRight));
    l.push_back(button("LMDSpeedButton40", 934, 4, 30, 21, Glyph::About));
    l.push_back(button("LMDSpeedButton1", 966, 4, 30, 21, Glyph::Close));

    // Music deck.
    l.push_back(slider("AdvTrackBar23", Kind::HSlider, 14, 58, 308, 16, kBlue));
    // Both lists share one rectangle. buildWidgets sets each one's visibility from its control,
    // which decides which list shows.
    l.push_back({"LMDListBox1", Kind::List, 14, 78, 308, 416});
    l.push_back({"LMDListBox2", Kind::List, 14, 78, 308, 416});
    l.push_back(button("LMDSpeedButton7", 14, 500, 24, 22, Glyph::Up));
    l.push_back(button("LMDSpeedButton18", 42, 500, 24, 22, Glyph::Down));
    l.push_back(button("LMDSpeedButton5", 72, 500, 38, 22, Glyph::None, 10));
    l.push_back(lamp("VrUserLed13", 113, 505, kGreen));
    l.push_back(button("LMDSpeedButton6", 130, 500, 38, 22, Glyph::None, 10));
    l.push_back(lamp("VrUserLed14", 171, 505, kGreen));
    l.push_back(label("Label8", 188, 500, 60, 22, 10, true, kCenter, ink));
    l.push_back(label("Label29", 246, 502, 52, 18, 11, true, kCenter, theme::kLime));
    l.push_back(button("LMDSpeedButton21", 300, 500, 22, 22, Glyph::Cross));
    const char* musicTransport[] = {"LMDSpeedButton23", "LMDSpeedButton29", "LMDSpeedButton27",
                                    "LMDSpeedButton35", "LMDSpeedButton24"};
    // Steps of 62 put the five buttons at x 14, 76, 138, 200 and 262. At width 58, the last ends
    // at 320, inside the deck column that ends at 322.
    for (int i = 0; i < 5; ++i)
        l.push_back(button(musicTransport[i], 14 + i * 62, 536, 58, 30, Glyph::None, 11));
    l.push_back(lamp("VrLed1", 151, 572, kAmber));
    l.push_back(button("LMDSpeedButton38", 14, 594, 70, 26, Glyph::None, 10));
    l.push_back(lamp("VrLed2", 88, 601, kGreen));
    l.push_back(lamp("VrUserLed11", 108, 601, kGreen));
    l.push_back(button("LMDSpeedButton31", 124, 594, 90, 26, Glyph::None, 10));
    l.push_back(button("LMDSpeedButton3", 226, 594, 66, 26, Glyph::None, 10));
    l.push_back(lamp("VrLed4", 298, 601, kAmber));
    l.push_back(slider("AdvTrackBar1", Kind::HSlider, 14, 660, 308, 22, kBlue));

    // Title display in the middle.
    l.push_back(label("Label2", 340, 38, 320, 14, 9, true, Qt::AlignLeft | Qt::AlignVCenter,
                      theme::kDimText));
    {
        // Only the rectangle is set here. ScrollTextWidget takes no font or colour from the Place,
        // and the display tick steps it.
        Place t{"Label17", Kind::ScrollText, 340, 54, 206, 28};
        l.push_back(t);
    }
    l.push_back(label("Label18", 548, 54, 112, 28, 11, true, kCenter, theme::kLime));

    // Track player.
    for (int i = 0; i < 10; ++i) {
        // The ten slots are 46 apart: the last starts at 536, and its volume slider ends at 571,
        // above LMDSpeedButton36 at 588.
        const int y = 122 + i * 46;
        const auto& s = kSlotNames[i];
        l.push_back(button(s.button, 346, y, 36, 36));
        l.push_back(label(s.label, 388, y, 180, 16, 12, true, Qt::AlignLeft | Qt::AlignVCenter, ink));
        l.push_back(slider(s.volume, Kind::HSlider, 386, y + 19, 184, 16, kBlue));
        l.push_back(lamp(s.lamp, 578, y + 12, kGreen));
        l.push_back(label(s.hint, 596, y + 10, 18, 16, 12, true, kCenter));
    }
    l.push_back(button("LMDSpeedButton36", 346, 588, 120, 28));

    // The file check's summary, below the track player.
    l.push_back(
        label("checklabel", 346, 656, 310, 26, 13, true, Qt::AlignLeft | Qt::AlignVCenter, ink));

    // Velmora deck.
    l.push_back(slider("AdvTrackBar24", Kind::HSlider, 676, 58, 312, 16, QColor(0xe0, 0xe0, 0xe0)));
    l.push_back({"LMDListBox4", Kind::List, 676, 78, 312, 300});
    l.push_back(button("LMDSpeedButton20", 676, 384, 24, 22, Glyph::Up));
    l.push_back(button("LMDSpeedButton19", 704, 384, 24, 22, Glyph::Down));
    l.push_back(label("Label9", 760, 384, 64, 22, 10, true, kCenter, ink));
    l.push_back(label("Label30", 826, 386, 60, 18, 11, true, kCenter, theme::kLime));
    l.push_back(button("LMDSpeedButton22", 966, 384, 22, 22, Glyph::Cross));
    const char* vlTransport[] = {"LMDSpeedButton26", "LMDSpeedButton30", "LMDSpeedButton28",
                                 "LMDSpeedButton37", "LMDSpeedButton25"};
    // At steps of 63 the buttons start at 676, 739, 802, 865 and 928. The last ends at 987, inside
    // the Velmora section.
    for (int i = 0; i < 5; ++i)
        l.push_back(button(vlTransport[i], 676 + i * 63, 416, 59, 30, Glyph::None, 11));
    l.push_back(label("Label35", 739, 448, 20, 14, 11, true, kCenter));
    l.push_back(lamp("VrLed5", 808, 450, kAmber, 10));
    l.push_back(label("Label36", 824, 448, 20, 14, 11, true, kCenter));
    l.push_back(label("Label37", 865, 448, 20, 14, 11, true, kCenter));
    l.push_back(button("LMDSpeedButton39", 676, 468, 70, 26, Glyph::None, 10));
    l.push_back(lamp("VrLed6", 705, 498, kGreen, 10));
    l.push_back(lamp("VrUserLed12", 756, 475, kGreen));
    l.push_back(button("LMDSpeedButton32", 772, 468, 90, 26, Glyph::None, 10));
    l.push_back(button("LMDSpeedButton2", 876, 468, 66, 26, Glyph::None, 10));
    l.push_back(lamp("VrLed3", 948, 475, kAmber));

    // Mixer strip: eight bands, gain, master with its meters, pan, mono, reset.
    const char* bands[] = {"AdvTrackBar20", "AdvTrackBar19", "AdvTrackBar17", "AdvTrackBar18",
                           "AdvTrackBar16", "AdvTrackBar15", "AdvTrackBar14", "AdvTrackBar13"};
    // The bands stand at x 676 + 26·i, the same x as the frequency captions in MainDecorations
    // (676 to 858), so each caption sits under its slider.
    for (int i = 0; i < 8; ++i)
        l.push_back(slider(bands[i], Kind::VSlider, 676 + i * 26, 540, 24, 180, kBlue));
    l.push_back(slider("AdvTrackBar22", Kind::VSlider, 890, 540, 24, 180, kAmber));
    l.push_back(slider("AdvTrackBar21", Kind::VSlider, 924, 540, 24, 180, kGreen));
    l.push_back({"AdvSmoothProgressBar3", Kind::Meter, 952, 542, 14, 176});
    l.push_back({"AdvSmoothProgressBar4", Kind::Meter, 970, 542, 14, 176});
    l.push_back(label("Label4", 918, 522, 74, 14, 9, true, Qt::AlignLeft | Qt::AlignVCenter, ink));
    l.push_back(slider("AdvTrackBar2", Kind::HSlider, 676, 752, 190, 18, kBlue));
    l.push_back(button("LMDSpeedButton34", 876, 748, 54, 26, Glyph::None, 10));
    l.push_back(lamp("VrLed7", 934, 755, kAmber));
    l.push_back(button("LMDSpeedButton33", 952, 748, 36, 26, Glyph::None, 10));

    // Overlay panels and their contents.
    l.push_back({"LMDBackPanel2", Kind::Panel, 0, 30, 145, 441});
    const char* menu[] = {"AdvSmoothButton1",  "AdvSmoothButton2",  "AdvSmoothButton3",
                          "AdvSmoothButton4",  "AdvSmoothButton5",  "AdvSmoothButton6",
                          "AdvSmoothButton17", "AdvSmoothButton14", "AdvSmoothButton9",
                          "AudioMenuButton",   "RemoteMenuButton"};
    // These coordinates are inside LMDBackPanel2. Eleven rows 39 apart put the last button at y
    // 396, ending at 431, within the panel's height of 441.
    for (int i = 0; i < 11; ++i)
        l.push_back(button(menu[i], 6, 6 + i * 39, 133, 35, Glyph::None, 10, "LMDBackPanel2"));
    {
        Place about{"LMDBackPanel8", Kind::Panel, 302, 250, 395, 299};
        about.heading = "ABOUT";
        l.push_back(about);
    }
    // x 147 centres the 100-wide button in the 395-wide about panel: (395 − 100) / 2 is 147.5.
    l.push_back(button("AdvSmoothButton19", 147, 256, 100, 30, Glyph::None, 11, "LMDBackPanel8"));

    // Program panels: open, create, save as; each centred over the decks.
    struct ProgramPanel {
        // A null refusal means the panel gets no refusal label; only the open panel has none.
        const char *panel, *heading, *prompt, *field, *refusal, *action, *close;
        Kind fieldKind;
    };
    const ProgramPanel panels[] = {
        {"LMDBackPanel4", "OPEN PROGRAMM", "SELECT PROGRAMM", "ComboBox1", nullptr,
         "AdvSmoothButton7", "AdvSmoothButton8", Kind::Combo},
        {"LMDBackPanel5", "CREATE NEW PROGRAMM", "NAME NEW PROGRAMM", "AdvEdit2", "LMDLabel8",
         "AdvSmoothButton12", "AdvSmoothButton13", Kind::Edit},
        {"LMDBackPanel3", "SAVE CURRENT PROGRAMM AS", "NEW NAME PROGRAMM", "AdvEdit1", "LMDLabel3",
         "AdvSmoothButton10", "AdvSmoothButton11", Kind::Edit},
    };
    for (const auto& p : panels) {
        // All three panels share one rectangle, centred across the 1000-wide window (302 + 395/2 ≈
        // 500). Which one shows depends on each panel control's visibility.
        Place panel{p.panel, Kind::Panel, 302, 280, 395, 200};
        panel.heading = p.heading;
        panel.prompt = p.prompt;
        l.push_back(panel);
        Place field{p.field, p.fieldKind, 40, 74, 315, 30};
        field.parent = p.panel;
        l.push_back(field);
        if (p.refusal) {
            Place refusal = label(p.refusal, 20, 108, 355, 18, 11, true, kCenter);
            refusal.parent = p.panel;
            l.push_back(refusal);
        }
        // Action at 40–190 and close at 205–355 leave 40 on each side of the 395-wide panel.
        l.push_back(button(p.action, 40, 140, 150, 36, Glyph::None, 11, p.panel));
        l.push_back(button(p.close, 205, 140, 150, 36, Glyph::None, 11, p.panel));
    }

    // Portable copy: the folder panel and the progress panel.
    l.push_back({"LMDBackPanel6", Kind::Panel, 250, 170, 500, 440});
    // The lambda takes the Place by value, so the helpers' results can be passed straight in. It
    // appends to l through the reference capture.
    const auto inPanel = [&](Place p, const char* parent) {
        p.parent = parent;
        l.push_back(p);
    };
    inPanel(label("LMDLabel9", 0, 10, 500, 24, 16, true, kCenter, theme::kAccent), "LMDBackPanel6");
    inPanel(label("LMDLabel10", 0, 36, 500, 18, 12, true, kCenter, ink), "LMDBackPanel6");
    // Label48 appears twice, and buildWidgets binds both entries to the same label control: the
    // folder chooser and the lime line under it. The chooser's visibility is not taken from the
    // control; only the line's is.
    inPanel({"Label48", Kind::Folder, 20, 62, 460, 280}, "LMDBackPanel6");
    inPanel(label("Label48", 20, 346, 460, 18, 11, false, Qt::AlignLeft | Qt::AlignVCenter, theme::kLime),
            "LMDBackPanel6");
    l.push_back(button("AdvSmoothButton15", 60, 382, 170, 36, Glyph::None, 11, "LMDBackPanel6"));
    l.push_back(button("AdvSmoothButton16", 270, 382, 170, 36, Glyph::None, 11, "LMDBackPanel6"));
    {
        Place progress{"LMDBackPanel7", Kind::Panel, 302, 280, 395, 210};
        progress.heading = "PROCESS SAVE PROGRAMM";
        progress.prompt = "PLEASE WAIT";
        l.push_back(progress);
    }
    inPanel(label("LMDLabel12", 20, 70, 355, 18, 11, true, kCenter, theme::kLime), "LMDBackPanel7");
    inPanel({"AdvSmoothProgressBar1", Kind::Progress, 20, 96, 355, 36}, "LMDBackPanel7");
    inPanel({"AdvSmoothProgressBar2", Kind::Progress, 20, 146, 355, 36}, "LMDBackPanel7");

    // AUDIO: the show's and the pre-listen's devices, the output's figures.
    l.push_back({"AudioPanel", Kind::Panel, 200, 110, 600, 540});
    // TextWordWrap is a text flag, not an alignment flag, so the combined int is turned back into
    // Qt::Alignment with fromInt.
    const auto wrapped = Qt::Alignment::fromInt(Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
    inPanel(label("AudioTitle", 0, 10, 600, 24, 16, true, kCenter, theme::kAccent), "AudioPanel");
    inPanel(label("ShowTitle", 20, 44, 270, 18, 12, true, Qt::AlignLeft | Qt::AlignVCenter, ink),
            "AudioPanel");
    inPanel(label("ListenTitle", 310, 44, 270, 18, 12, true, Qt::AlignLeft | Qt::AlignVCenter, ink),
            "AudioPanel");
    inPanel({"ShowDeviceList", Kind::List, 20, 66, 270, 200}, "AudioPanel");
    inPanel({"ListenDeviceList", Kind::List, 310, 66, 270, 200}, "AudioPanel");
    l.push_back(button("AudioTestShow", 20, 276, 270, 34, Glyph::None, 11, "AudioPanel"));
    l.push_back(button("AudioTestListen", 310, 276, 270, 34, Glyph::None, 11, "AudioPanel"));
    inPanel(label("AudioStatus", 20, 324, 560, 60, 12, true, wrapped, theme::kLime), "AudioPanel");
    inPanel(label("AudioMessage", 20, 392, 560, 70, 12, true, wrapped, ink), "AudioPanel");
    l.push_back(button("AudioCheck", 20, 480, 270, 40, Glyph::None, 12, "AudioPanel"));
    l.push_back(button("AudioClose", 310, 480, 270, 40, Glyph::None, 12, "AudioPanel"));

    // REMOTE: the OSC and MIDI routes, every action with its MIDI pad, LEARN.
    l.push_back({"RemotePanel", Kind::Panel, 200, 60, 600, 680});
    inPanel(label("RemoteTitle", 0, 10, 600, 24, 16, true, kCenter, theme::kAccent), "RemotePanel");
    inPanel(label("RemoteOsc", 20, 40, 560, 36, 12, true, wrapped), "RemotePanel");
    inPanel(label("RemoteMidi", 20, 78, 560, 52, 12, true, wrapped), "RemotePanel");
    inPanel(label("RemoteActionTitle", 20, 134, 270, 18, 12, true, Qt::AlignLeft | Qt::AlignVCenter, ink),
            "RemotePanel");
    inPanel(label("RemoteTriggerTitle", 310, 134, 270, 18, 12, true, Qt::AlignLeft | Qt::AlignVCenter, ink),
            "RemotePanel");
    inPanel({"RemoteActionList", Kind::List, 20, 156, 270, 376}, "RemotePanel");
    inPanel({"RemoteTriggerList", Kind::List, 310, 156, 270, 376}, "RemotePanel");
    inPanel(label("RemoteMessage", 20, 540, 560, 64, 12, true, wrapped, ink), "RemotePanel");
    l.push_back(button("RemoteLearn", 20, 618, 180, 40, Glyph::None, 12, "RemotePanel"));
    l.push_back(button("RemoteClear", 210, 618, 180, 40, Glyph::None, 12, "RemotePanel"));
    l.push_back(button("RemoteClose", 400, 618, 180, 40, Glyph::None, 12, "RemotePanel"));
    return l;
}

} // namespace

// The static local is built on the first call only, and C++ makes that construction thread-safe.
// The returned reference stays valid until the program ends.
const std::vector<Place>& MainLayout()
{
    static const std::vector<Place> layout = build();
    return layout;
}

const std::vector<Decoration>& MainDecorations()
{
    // These use the same coordinates as the top-level Places. A Section with null text draws only
    // its frame. Each BlackBox frames a value label with a 2 px margin: 244,500,56,22 lies under
    // Label29 at 246,502,52,18; 546,54,116,28 lies under Label18; and 824,384,64,22 lies under
    // Label30.
    static const std::vector<Decoration> d = {
        {Decoration::Section, 8, 34, 320, 656, "MUSIC PLAYER"},
        {Decoration::Caption, 14, 644, 120, 14, "MASTER"},
        {Decoration::Section, 336, 96, 328, 530, nullptr},
        {Decoration::Caption, 346, 100, 200, 16, "TRACK PLAYER"},
        {Decoration::Section, 336, 634, 328, 56, "FILE CHECK"},
        {Decoration::Caption, 520, 638, 136, 14, "CLICK TO CHECK AGAIN"},
        {Decoration::BlackBox, 244, 500, 56, 22, nullptr},
        {Decoration::BlackBox, 546, 54, 116, 28, nullptr},
        {Decoration::BlackBox, 824, 384, 64, 22, nullptr},
        {Decoration::Section, 670, 34, 324, 480, "VELMORA"},
        {Decoration::Section, 670, 518, 324, 276, nullptr},
        {Decoration::Caption, 676, 722, 24, 12, "80"},
        {Decoration::Caption, 702, 722, 24, 12, "250"},
        {Decoration::Caption, 728, 722, 24, 12, "500"},
        {Decoration::Caption, 754, 722, 24, 12, "1K"},
        {Decoration::Caption, 780, 722, 24, 12, "3K"},
        {Decoration::Caption, 806, 722, 24, 12, "6K"},
        {Decoration::Caption, 832, 722, 24, 12, "10K"},
        {Decoration::Caption, 858, 722, 24, 12, "14K"},
        {Decoration::Caption, 888, 722, 28, 12, "GAIN"},
        {Decoration::Caption, 676, 524, 200, 14, "EQUALIZER"},
        {Decoration::Caption, 676, 738, 60, 12, "PAN"},
    };
    return d;
}

} // namespace vl::view
