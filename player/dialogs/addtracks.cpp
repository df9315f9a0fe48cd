/*
 * Wires the add-tracks window: its length and size labels, two buttons that append the ticked
 * files to PL1 or PL2 through TrackDialog::appendTicked, and the main window's menu button that
 * opens it. The constructor takes over that menu button's handler and the destructor clears it.
 */
#include "player/dialogs/addtracks.h"

#include "player/controls/board.h"

namespace vl {

AddTracksDialog::AddTracksDialog(Board& form, std::unique_ptr<audio::Preview> preview)
    : TrackDialog(form, form.Form2, std::move(preview))
{
    LMDLabel4.setText(kTitle);
    m_controls.add<ui::Label>("LMDLabel1").setText("Length");
    m_controls.add<ui::Label>("LMDLabel2").setText("Size");
    auto& pl1 = m_controls.add<ui::Button>("AdvSmoothButton7");
    pl1.setCaption("ADD TO PL1");
    pl1.onClick = [this] { AdvSmoothButton7Click(); };
    auto& pl2 = m_controls.add<ui::Button>("AdvSmoothButton1");
    pl2.setCaption("ADD TO PL2");
    pl2.onClick = [this] { AdvSmoothButton1Click(); };

    // This replaces any handler the menu button had. On destruction it is set to nullptr, not back
    // to an earlier handler.
    form.controls().button("AdvSmoothButton5").onClick = [this] { openFromMenu(); };
}

AddTracksDialog::~AddTracksDialog() { m_form.controls().button("AdvSmoothButton5").onClick = nullptr; }

void AddTracksDialog::openFromMenu()
{
    m_form.LMDBackPanel2.setVisible(false);
    m_window.setVisible(true);
}

void AddTracksDialog::AdvSmoothButton7Click() { append(m_form.LMDListBox1); }

void AddTracksDialog::AdvSmoothButton1Click() { append(m_form.LMDListBox2); }

void AddTracksDialog::append(ui::ListBox& list)
{
    // The total is that of the visible playlist, whichever list grew; the
    // ticks stay as they are.
    appendTicked(
        list, MusicRow,
        [this] {
            // summtimempClick is a public std::function that a caller may have emptied, so it is
            // tested before it is called.
            if (summtimempClick)
                summtimempClick();
        },
        nullptr);
}

} // namespace vl
