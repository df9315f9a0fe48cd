#pragma once
// Program management from the menu: open another program, create a new one
// and save the current one under a new name. UI thread only.

#include "player/controls/controls.h"
#include <functional>
#include <string>

namespace vl {

class Board;

class ProgramPanels {
public:
    // Binds the menu buttons and the three panels of the form.
    explicit ProgramPanels(Board& form);

    void AdvSmoothButton1Click();  // show the open panel
    void AdvSmoothButton7Click();  // OPEN PROGRAMM
    void AdvSmoothButton8Click();  // CLOSE (open panel)
    void AdvSmoothButton2Click();  // show the create panel
    void AdvSmoothButton12Click(); // CREATE PROGRAMM
    void AdvSmoothButton13Click(); // CLOSE (create panel)
    void AdvSmoothButton4Click();  // show the save-as panel
    void AdvSmoothButton10Click(); // SAVE PROGRAMM
    void AdvSmoothButton11Click(); // CLOSE (save-as panel)

    // After a create, prepares the edit-program dialog for the new program
    // and shows it; given its title. Set by the dialog; without it the

private:
    // Fills a list with the program file names found now.
    void listPrograms(ui::ComboBox& box);
    // The one name check, then "taken" against the names listed when the
    // panel opened. Shows the refusal in the panel's red label.
    bool nameAccepted(const std::string& name, const ui::ComboBox& box, ui::Label& refusal);
    // The four lists a new program is written with.
    struct ProgramRows {
        const RowList* slots;
        const RowList* pl1;
        const RowList* pl2;
        const RowList* velmora;
    };
    // Writes the program's five files, the settings file last. Throws
    // FileError with every file this call created removed again.
    void writeProgramFiles(const std::string& name, const ProgramRows& rows);
    // Makes a program that exists whole the current one: the title and
    // vl2.ini name it. Throws FileError when vl2.ini cannot be written (the
    // player is on the program all the same).
    void makeCurrent(const std::string& name);

    Board& m_form;
    // The controls this class works with, bound once at construction.
    struct Ui {
        ui::Edit& AdvEdit1;
        ui::Edit& AdvEdit2;
        ui::Button& AdvSmoothButton1;
        ui::Button& AdvSmoothButton10;
        ui::Button& AdvSmoothButton11;
        ui::Button& AdvSmoothButton12;
        ui::Button& AdvSmoothButton13;
        ui::Button& AdvSmoothButton2;
        ui::Button& AdvSmoothButton4;
        ui::Button& AdvSmoothButton7;
        ui::Button& AdvSmoothButton8;
        ui::ComboBox& ComboBox1;
        ui::ComboBox& ComboBox2;
        ui::ComboBox& ComboBox3;
        ui::Panel& LMDBackPanel3;
        ui::Panel& LMDBackPanel4;
        ui::Panel& LMDBackPanel5;
        ui::Label& LMDLabel3;
        ui::Label& LMDLabel8;
        ui::Label& Label17;
        ui::Label& Label18;
        ui::Label& Label31;
    };
    static Ui bindUi(ui::Controls& c);
    Ui m_ui;
};

} // namespace vl
