#pragma once
// The Velmora deck: the performance list LMDListBox4, the opening of a row
// with its stored mix (OpenRowVL), the mixer strip that edits the opened
// row, and the list edits (move, drag, delete) and its full time.
//
// Ownership: the deck owns StreamVL and its effects (EqFX, GainFX); whoever
// replaces StreamVL frees the old one first, and freeStream() releases it at
// shutdown. The controls belong to the MainForm; the deck wires their
// operations in its constructor and must not outlive the form.
//
// The opened row and the edited row are the same row: RowVL follows the
// opened row when rows are moved, dragged or deleted, so a mixer change never
// lands in a neighbour's mix. RowVL is -1 when the opened row was deleted.
//
// Every mixer change is written into row RowVL and the ".vl1" file of the
// current program is saved at once (Board::saveList). A FileError
// from a save propagates to the caller, which shows it; while a program
// loads, the load gathers it instead and goes on.
//
// UI thread only.

#include "player/controls/controls.h"
#include "audio/types.h"
#include "player/controls/doors.h"

#include <array>
#include <functional>
#include <string>

namespace vl {

class Board;
namespace ui {
class ListBox;
class Slider;
class Lamp;
} // namespace ui

class VelmoraDeck : public VelmoraDoor {
public:
    explicit VelmoraDeck(Board& form);
    ~VelmoraDeck() override;
    VelmoraDeck(const VelmoraDeck&) = delete;
    VelmoraDeck& operator=(const VelmoraDeck&) = delete;

    enum class Variant { Selection, Play };

    // --- list and loading ------------------------------------------------------
    // Opens the selected row: file, mono lamp, lengths, mix and effects.
    // Does nothing when no row is selected.
    void OpenRowVL(Variant variant);
    // List click: opens the selected row when the deck is stopped.
    void LMDListBox4Click();
    // Recomputes Label30 from the "dlinna" fields; an empty list changes nothing.
    void summtimevlClick() override;
    void LMDSpeedButton20Click(); // move the selected row up
    void LMDSpeedButton19Click(); // move the selected row down
    void LMDSpeedButton22Click(); // delete the selected row
    void dragStart(long long row);
    void dragOver(long long target);
    void dragEnd();

    // The Velmora part of loading a program into the decks: opens the
    // selected row without effects, puts its mix on the mixer and restores
    // the stored position ("scrollvl"). Runs after StateVL has been set.
    void loadFromProgram(bool startUp);
    // Frees StreamVL (shutdown, before the engine goes).
    void freeStream();

    // --- mixer --------------------------------------------------------------------
    void equalizerChange(int band); // band 1..8
    void AdvTrackBar20Change() { equalizerChange(1); }
    void AdvTrackBar19Change() { equalizerChange(2); }
    void AdvTrackBar17Change() { equalizerChange(3); }
    void AdvTrackBar18Change() { equalizerChange(4); }
    void AdvTrackBar16Change() { equalizerChange(5); }
    void AdvTrackBar15Change() { equalizerChange(6); }
    void AdvTrackBar14Change() { equalizerChange(7); }
    void AdvTrackBar13Change() { equalizerChange(8); }
    void AdvTrackBar22Change(); // gain
    void AdvTrackBar21Change(); // master
    void AdvTrackBar2Change();  // pan
    void LMDSpeedButton34Click(); // MONO
    void LMDSpeedButton33Click(); // RST

    // Title and time display text of the open stream: "remaining/passed".
    std::string timeText() const;

    // --- the door for the peers ----------------------------------------------------
    Phase phase() const override { return PhaseVL; }
    VlState state() const override { return StateVL; }
    void setState(VlState s) override { StateVL = s; }
    void applyLevel(int level) override;
    void pauseSound() override;
    void stopAtOnce() override;
    void writePosition(const std::string& text) override;
    void reopenSelected() override { LMDListBox4Click(); }

    // --- deck state ---------------------------------------------------------------
    audio::Handle StreamVL = 0;
    std::string FileVL;
    long long RowVL = -1;
    Phase PhaseVL = Phase::Loaded;
    VlState StateVL = VlState::Stop;
    int CueOnlyVL = 0;
    int SeekingVL = 0;
    std::array<audio::FxHandle, 8> EqFX{};
    audio::FxHandle GainFX = 0;

    // Band centres in Hz, eq1..eq8.
    static constexpr std::array<float, 8> kBandCentres{80, 250, 500, 1000, 3000, 6000, 10000, 14000};
    // Row fields of the Velmora list.
    static constexpr int kFieldName = 0, kFieldTime = 1, kFieldPath = 2, kFieldMono = 3,
                         kFieldPan = 4, kFieldMaster = 5, kFieldGain = 6, kFieldEq1 = 7,
                         kFieldPosition = 15, kFieldDlinna = 16;

private:
    ui::Slider& bandSlider(int band) const;
    void writeAndSave(int field, long long value);
    void saveList();
    void syncMonoLamp();
    void openFile();
    void putMixOnSliders(long long* masterRead);
    void runChangeOperations(bool withMaster);
    void attachEffects();

    // An opening, RST and the program load run many change operations in a
    // row, each of which saves the list. Within such a batch the saves are
    // gathered into one, written when the batch ends: the file ends with the
    // same content at a fraction of the cost.
    class SaveBatch {
    public:
        explicit SaveBatch(VelmoraDeck& deck) : m_deck(deck) { ++m_deck.m_batchDepth; }
        ~SaveBatch() noexcept(false);
        SaveBatch(const SaveBatch&) = delete;
        SaveBatch& operator=(const SaveBatch&) = delete;

    private:
        VelmoraDeck& m_deck;
    };
    int m_batchDepth = 0;
    bool m_savePending = false;

    Board& m_form;
    // The controls this class works with, bound once at construction.
    struct Ui {
        ui::Slider& AdvTrackBar2;
        ui::Slider& AdvTrackBar21;
        ui::Slider& AdvTrackBar22;
        ui::Slider& AdvTrackBar24;
        ui::Button& LMDSpeedButton19;
        ui::Button& LMDSpeedButton20;
        ui::Button& LMDSpeedButton22;
        ui::Button& LMDSpeedButton33;
        ui::Button& LMDSpeedButton34;
        ui::Label& Label17;
        ui::Label& Label18;
        ui::Label& Label30;
        ui::Lamp& VrLed5;
        ui::Lamp& VrLed7;
        ui::Button& summtimevl;
    };
    static Ui bindUi(ui::Controls& c);
    Ui m_ui;
    ui::ListBox& m_list;
    ui::Lamp& m_mono;
    ui::Slider& m_position;
    ui::Slider& m_pan;
    ui::Slider& m_master;
    ui::Slider& m_gain;
    std::array<ui::Slider*, 11> m_mixer{}; // pan, master, gain, eq1..eq8: fields 4..14
};

} // namespace vl
