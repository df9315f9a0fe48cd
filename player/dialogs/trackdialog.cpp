#include "player/dialogs/trackdialog.h"

#include "audio/preview_player.h"
#include "common/listrow.h"
#include "player/controls/board.h"

#include <filesystem>

namespace vl {

std::string SizeText(std::uintmax_t bytes)
{
    const std::uintmax_t kb = bytes / 1024;
    if (kb > 1024)
        return std::to_string(kb / 1024) + " Mb";
    return std::to_string(kb) + " Kb";
}

namespace {

struct Track {
    std::string name, time, seconds;
};

Track TrackOf(const std::string& path, std::int64_t ms)
{
    const std::int64_t s = ms / 1000;
    return {DisplayNameOf(path), FormatLength(s), std::to_string(s)};
}

} // namespace

std::string MusicRow(const std::string& path, std::int64_t ms)
{
    const Track t = TrackOf(path, ms);
    return t.name + ";" + t.time + ";" + path + ";" + t.seconds;
}

std::string VelmoraRow(const std::string& path, std::int64_t ms)
{
    const Track t = TrackOf(path, ms);
    return t.name + ";" + t.time + ";" + path + ";0;50;100;15;15;15;15;15;15;15;15;15;0;" + t.seconds;
}

std::string SlotRow(const std::string& path) { return path + ";100;" + DisplayNameOf(path); }

std::string UnsafePathReason(const std::string& path)
{
    const std::string shown = "\"" + path + "\"";
    if (path.find(';') != std::string::npos)
        return "Cannot add " + shown + ":\nits name or folder holds \";\", which separates the "
               "fields of a list row. Rename the file or its folder and add it again.";
    if (path.find_first_of("\r\n") != std::string::npos)
        return "Cannot add " + shown + ":\nits name or folder holds a line break, which ends a "
               "list row. Rename the file or its folder and add it again.";
    return {};
}

TrackDialog::TrackDialog(Board& form, ui::Form& window, std::unique_ptr<audio::Preview> preview)
    : CheckFileListBoxEx1(m_controls.add<CheckFileList>("CheckFileListBoxEx1")),
      LMDLabel4(m_controls.add<ui::Label>("LMDLabel4")),
      LMDLabel5(m_controls.add<ui::Label>("LMDLabel5")),
      LMDLabel6(m_controls.add<ui::Label>("LMDLabel6")), m_form(form), m_window(window),
      m_preview(preview ? std::move(preview)
                        : std::make_unique<audio::PreviewPlayer>(
                                    std::function<std::string()>([&form] { return form.station.previewDevice(); })))
{
    m_controls.add<ui::Button>("AdvSmoothButton2").setCaption("CHECK ALL");
    m_controls.add<ui::Button>("AdvSmoothButton3").setCaption("UNCHECK ALL");
    m_controls.add<ui::Button>("AdvSmoothButton8").setCaption("CLOSE");
    m_controls.button("AdvSmoothButton2").onClick = [this] { AdvSmoothButton2Click(); };
    m_controls.button("AdvSmoothButton3").onClick = [this] { AdvSmoothButton3Click(); };
    m_controls.button("AdvSmoothButton8").onClick = [this] { AdvSmoothButton8Click(); };
    CheckFileListBoxEx1.onChange = [this] { CheckFileListBoxEx1Change(); };

    summtimempClick = [&form] {
        if (auto* b = dynamic_cast<ui::Button*>(form.controls().find("summtimemp")))
            b->click();
    };
}

TrackDialog::~TrackDialog() = default;

void TrackDialog::AdvSmoothButton2Click() { CheckFileListBoxEx1.setAllChecked(true); }

void TrackDialog::AdvSmoothButton3Click() { CheckFileListBoxEx1.setAllChecked(false); }

void TrackDialog::AdvSmoothButton8Click()
{
    m_window.setVisible(false);
    if (m_preview->hasFileName())
        m_preview->stop();
}

bool TrackDialog::openPreview(const std::string& path)
{
    if (m_preview->open(path))
        return true;
    m_form.host().showFileError("Cannot open \"" + path + "\":\n" + m_preview->error());
    return false;
}

bool TrackDialog::refuseUnsafe(const std::string& path)
{
    const std::string reason = UnsafePathReason(path);
    if (reason.empty())
        return false;
    m_form.host().showMessage(reason);
    return true;
}

void TrackDialog::showLength() { LMDLabel5.setText(FormatLength(m_preview->lengthMs() / 1000)); }

void TrackDialog::showSize(const std::string& path)
{
    std::error_code ec;
    const std::uintmax_t bytes = std::filesystem::file_size(path, ec);
    LMDLabel6.setText(ec ? std::string() : SizeText(bytes));
}

void TrackDialog::CheckFileListBoxEx1Change() { showSelected(); }

bool TrackDialog::showSelected()
{
    const std::string path = CheckFileListBoxEx1.selectedPath();
    if (path.empty())
        return false;
    // A file that cannot be opened must not be shown with the figures of
    // the file selected before it.
    LMDLabel5.setText("");
    LMDLabel6.setText("");
    if (!openPreview(path))
        return false;
    showLength();
    showSize(path);
    return true;
}

bool TrackDialog::appendTicked(
    ui::ListBox& list, const std::function<std::string(const std::string&, std::int64_t)>& makeRow,
    const std::function<void()>& afterRow)
{
    for (std::size_t i = 0; i < CheckFileListBoxEx1.count(); ++i) {
        if (!CheckFileListBoxEx1.checked(i))
            continue;
        CheckFileListBoxEx1.setItemIndex(static_cast<long long>(i));
        const std::string path = CheckFileListBoxEx1.entries()[i].path;
        if (refuseUnsafe(path) || !openPreview(path))
            return false;
        list.addRow(makeRow(path, m_preview->lengthMs()));
        if (afterRow)
            afterRow();
    }
    return true;
}

} // namespace vl
