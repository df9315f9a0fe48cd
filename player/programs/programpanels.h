#pragma once
// Program management from the menu: open another program, create a new one
// and save the current one under a new name. UI thread only.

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
    void listPrograms(const char* combo);
    // The one name check, then "taken" against the names listed when the
    // panel opened. Shows the refusal in the panel's red label.
    bool nameAccepted(const std::string& name, const char* combo, const char* refusal);
    void switchTo(const std::string& name);
    void writeProgramFiles(const std::string& name);

    Board& m_form;
};

} // namespace vl
