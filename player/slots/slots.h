#pragma once
// The track player: ten instant-play slots for jingles and cues. Each slot
// plays its file from the beginning on one press and stops and rewinds on
// the next; any number sound together over both decks. UI thread only.

#include "audio/types.h"
#include "player/controls/controls.h"
#include "player/controls/doors.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace vl::audio {
class PendingOpen;
}

namespace vl {

class Board;

class Slots : public SlotsDoor {
public:
    static constexpr int kCount = 10;

    // Binds the slot buttons, volume bars, Timer1 and loadtp of the form.
    explicit Slots(Board& form);
    ~Slots();

    // Slot n is 1..10.
    void toggle(int n); // LMDSpeedButton8Click .. LMDSpeedButton17Click
    void stop(int n) override;
    bool playing(int n) const override { return PlayingTP[static_cast<std::size_t>(n)] == 1; }
    void volumeChange(int n); // AdvTrackBar3Change and the others
    void Timer1Timer();
    void loadtpClick() override;
    // Stops every playing slot (STOP ALL).
    void stopAll();

    // Loads every slot whose row exists in the slot list: name, volume,
    // file, a fresh stream at the bar's volume. Slots without a row keep
    // their file, stream and bar.
    void loadRows();
    // Starts opening the files of the slot list's rows in the background,
    // for a program load to go on meanwhile; the next loadRows takes them
    // up when the rows still name the same files.
    void openAhead();
    // Releases every slot stream (shutdown).
    void freeAll();

    // Indexed 1..10; index 0 is unused.
    std::array<std::string, kCount + 1> FileTP;
    std::array<audio::Handle, kCount + 1> StreamTP{};
    std::array<int, kCount + 1> PlayingTP{};

    void setName(int n, const std::string& name) override { slotUi(n).label->setText(name); }
    void resetNames() override;

private:
    struct SlotUi {
        ui::Button* button = nullptr;
        ui::Slider* volume = nullptr;
        ui::Label* label = nullptr;
        ui::Lamp* lamp = nullptr;
    };
    const SlotUi& slotUi(int n) const { return m_ui[static_cast<std::size_t>(n)]; }

    // The files loadRows opens: those of the slot list's first ten rows.
    std::vector<std::string> rowFiles() const;

    Board& m_form;
    std::unique_ptr<audio::PendingOpen> m_ahead;
    std::array<SlotUi, kCount + 1> m_ui{}; // indexed 1..10
    ui::Timer* m_watch = nullptr;          // Timer1
};

} // namespace vl
