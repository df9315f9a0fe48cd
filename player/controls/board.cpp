/*
 * Implements the board's file writes and small helpers. A list save either writes at once or,
 * while saves are held, is queued by list and path and written when the outermost hold ends. While
 * a LoadingProgram guard is alive, writeList keeps each failing save's distinct message instead of
 * throwing, and takeLoadErrors hands them over as one text.
 */
#include "player/controls/board.h"

#include "common/listfile.h"
#include "common/listrow.h"
#include "common/programs.h"
#include "player/controls/controltable.h"

#include <algorithm>
#include <exception>

namespace vl {

// Stop, and any value the switch does not name, falls through to "stop".
const char* ToText(VlState s) noexcept
{
    switch (s) {
    case VlState::Play:
        return "play";
    case VlState::Pause:
        return "pause";
    case VlState::Stop:
        break;
    }
    return "stop";
}

Board::Board(std::string appDir, audio::Engine& engine, Host& host)
    : m_controls(MakeMainControls()), m_engine(engine), m_host(host), AppDir(std::move(appDir)),
      PlayerFile(AppDir + "vl2"), mainForm1(m_controls.get<ui::Form>("TmainForm1")),
      Form2(m_controls.get<ui::Form>("TForm2")), Form3(m_controls.get<ui::Form>("TForm3")),
      LMDListBox1(m_controls.list("LMDListBox1")), LMDListBox2(m_controls.list("LMDListBox2")),
      LMDListBox3(m_controls.list("LMDListBox3")), LMDListBox4(m_controls.list("LMDListBox4")),
      pb1(m_controls.panel("pb1")), LMDBackPanel1(m_controls.panel("LMDBackPanel1")),
      LMDBackPanel2(m_controls.panel("LMDBackPanel2")),
      LMDBackPanel8(m_controls.panel("LMDBackPanel8")), m_spectrum(pb1)
{
    station.load(AppDir + kStationFileName);
}

std::string Board::programFile(std::string_view ext) const
{
    return ProgramFilePath(AppDir, CurrentProgram, ext);
}

void Board::writeList(const RowList& rows, const std::string& path)
{
    try {
        SaveList(rows, path);
    } catch (const FileError& e) {
        // Outside a load the FileError reaches the caller unchanged.
        if (m_loading == 0)
            throw;
        // A list written back several times in one load (ten slot volumes)
        // is reported once.
        std::string text = e.what();
        if (std::find(m_loadErrors.begin(), m_loadErrors.end(), text) == m_loadErrors.end())
            m_loadErrors.push_back(std::move(text));
    }
}

std::string Board::takeLoadErrors()
{
    std::string text;
    for (const std::string& e : m_loadErrors)
        text += (text.empty() ? "" : "\n") + e;
    m_loadErrors.clear();
    return text;
}

void Board::saveList(const ui::ListBox& list, std::string_view ext)
{
    std::string path = programFile(ext);
    // The path is fixed now, from the current program, so a queued save still writes to this
    // program's file if CurrentProgram changes before the hold ends.
    if (m_saveHolds == 0) {
        writeList(list.rows(), path);
        return;
    }
    for (const HeldSave& h : m_heldSaves)
        if (h.list == &list && h.path == path)
            return;
    m_heldSaves.push_back({&list, std::move(path)});
}

void Board::releaseSaves()
{
    // A release with no hold does nothing, and an inner release only counts down.
    if (m_saveHolds == 0 || --m_saveHolds > 0)
        return;
    std::vector<HeldSave> saves;
    // The queue is emptied before writing, so a failing write never leaves stale entries for the
    // next hold.
    saves.swap(m_heldSaves);
    std::exception_ptr first;
    for (const HeldSave& h : saves) {
        try {
            writeList(h.list->rows(), h.path);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

std::optional<std::string> Board::fullTime(const ui::ListBox& list, int dlinnaField)
{
    if (list.count() == 0)
        return std::nullopt;
    std::int64_t total = 0;
    for (const auto& row : list.rows())
        total += ReadNumber(FieldView(row, dlinnaField));
    // Fields that ReadNumber turns into numbers are summed in a 64-bit total before formatting, so
    // a long list cannot overflow an int.
    return FormatLength(total);
}

} // namespace vl
