#pragma once
// The add-tracks dialog (TForm2): ticks files in the browser and appends
// them to PL1 or PL2. Opened by the main window's "ADD TRACK TO MUSIC
// PLAYER" whatever the decks do. UI thread only.

#include "player/dialogs/trackdialog.h"

namespace vl {

class AddTracksDialog : public TrackDialog {
public:
    static constexpr const char* kTitle = "ADD TRACK TO MUSIC PLAYER";

    // Binds its own controls and the main window's menu button
    // AdvSmoothButton5. preview: MediaPlayer1; a PreviewPlayer when null.
    explicit AddTracksDialog(Board& form, std::unique_ptr<audio::Preview> preview = nullptr);
    // Releases the main window's menu button.
    ~AddTracksDialog() override;

    // The main window's AdvSmoothButton5Click: hide the menu, show the dialog.
    void openFromMenu();
    void AdvSmoothButton7Click(); // ADD TO PL1
    void AdvSmoothButton1Click(); // ADD TO PL2

private:
    void append(ui::ListBox& list);
};

} // namespace vl
