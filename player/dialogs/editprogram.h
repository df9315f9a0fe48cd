#pragma once
// The edit-current-program dialog (TForm3): appends ticked files to PL1,
// PL2 or the Velmora list, assigns the selected file to the track slots
// TP1..TP10 in order, and lets the operator listen before adding. Closing
// it reloads the slots. UI thread only.

#include "player/dialogs/trackdialog.h"

#include <array>

namespace vl {

class EditProgramDialog : public TrackDialog {
public:
    // TP n's button and lamp in the dialog, n = 1..10.
    struct TpNames {
        const char* button;
        const char* lamp;
    };
    static const TpNames kTp[10];

    // Binds its own controls and the main window's menu button
    // AdvSmoothButton3. preview: MediaPlayer1; a PreviewPlayer when null.
    // Also shows itself after a program was created, through the program
    // panels. The main window's hooks are released on destruction.
    explicit EditProgramDialog(Board& form, std::unique_ptr<audio::Preview> preview = nullptr);
    ~EditProgramDialog() override;

    // The main window's AdvSmoothButton3Click ("EDIT CURRENT PROGRAMM"):
    // refused while the Velmora deck plays.
    void openFromMenu();
    // Lamps and tool tips of TP1..TP10 from the slot list.
    void prepare();
    // Prepares the dialog, sets its title and shows it, with no condition
    // on the decks (also used after a program was created).
    void showWithTitle(const std::string& title);

    void AdvSmoothButton5Click(); // ADD TO VL
    void AdvSmoothButton7Click(); // ADD TO PL1
    void AdvSmoothButton1Click(); // ADD TO PL2
    // TP n button (n = 1..10): assign the selected file to slot n.
    void assignSlot(int n);
    void CheckFileListBoxEx1DblClick(); // listen
    void VrMediaButton1Click();         // play
    void VrMediaButton3Click();         // halt
    void AdvSmoothButton8Click() override; // CLOSE: also reloads the slots

    ui::Lamp& lamp(int n) const { return *m_tpLamps[static_cast<std::size_t>(n - 1)]; }
    ui::Button& tpButton(int n) const { return *m_tpButtons[static_cast<std::size_t>(n - 1)]; }

private:
    void appendMusic(ui::ListBox& list);

    // The ten TP buttons and their lamps, made with the dialog.
    std::array<ui::Button*, 10> m_tpButtons{};
    std::array<ui::Lamp*, 10> m_tpLamps{};
};

} // namespace vl
