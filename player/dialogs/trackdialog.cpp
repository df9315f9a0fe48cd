/*
 * Holds what both track dialogs share: row text for the main window's lists, the test for paths
 * that cannot be stored in a row, the preview of the selected file, and the append of ticked
 * files. appendTicked collects the ticked paths and has their lengths probed off the UI thread.
 * appendFrom then adds rows a few per posted turn, and endAppend reports the outcome through
 * finished. m_append marks a running job. The steps that run on the UI thread hold it weakly and
 * do nothing once it is gone.
 */
#include "player/dialogs/trackdialog.h"

#include <algorithm>

#include "audio/preview_player.h"
#include "common/listrow.h"
#include "player/controls/board.h"

#include <filesystem>

namespace vl {

std::string SizeText(std::uintmax_t bytes)
{
    // Integer division truncates: 1 048 575 bytes gives "1023 Kb", while 1 049 600 bytes is 1025
    // Kb and so gives "1 Mb". Under 1024 bytes gives "0 Kb".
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
    // The length is cut to whole seconds, so 61 999 ms counts as 61 s.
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
    // The first three fields match MusicRow, and the whole seconds go last, after the fixed
    // fields.
    return t.name + ";" + t.time + ";" + path + ";0;50;100;15;15;15;15;15;15;15;15;15;0;" + t.seconds;
}

// A slot row needs no length, so it is made without opening the file.
std::string SlotRow(const std::string& path) { return path + ";100;" + DisplayNameOf(path); }

std::string UnsafePathReason(const std::string& path)
{
    const std::string shown = "\"" + path + "\"";
    // Both tests cover the folder part too, since the whole path goes into the row.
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

    // The button is looked up on every call, so a missing "summtimemp" makes this a no-op.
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
    // hasFileName guards stop for a preview that never opened a file.
    if (m_preview->hasFileName())
        m_preview->stop();
}

bool TrackDialog::openPreview(const std::string& path)
{
    if (m_preview->open(path))
        return true;
    // The preview's message names the file and says why.
    m_form.host().showFileError(m_preview->error());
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
    // When the size cannot be read, the label is left empty rather than showing "0 Kb".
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

void TrackDialog::appendTicked(ui::ListBox& list, RowMaker makeRow, std::function<void()> afterRow,
                               std::function<void(bool all)> finished)
{
    if (m_append)
        return; // one append at a time; the ticks stay for the next
    auto job = std::make_shared<Append>();
    job->list = &list;
    job->makeRow = std::move(makeRow);
    job->afterRow = std::move(afterRow);
    job->finished = std::move(finished);
    // Collection stops at the first unsafe path, which is kept as the last item so appendFrom
    // reaches it in order after the rows before it. For example, ticks on rows 0, 2 and 5 with row
    // 2 unsafe give items 0 and 2, with refused = 1.
    for (std::size_t i = 0; i < CheckFileListBoxEx1.count(); ++i) {
        if (!CheckFileListBoxEx1.checked(i))
            continue;
        const std::string path = CheckFileListBoxEx1.entries()[i].path;
        job->items.push_back(Item{i, path, 0, false, {}});
        if (!UnsafePathReason(path).empty()) {
            job->refused = job->items.size() - 1; // refused when its turn comes
            break;
        }
    }
    // Nothing ticked counts as a complete append: finished(true) runs at once and no background
    // work starts.
    if (job->items.empty()) {
        if (job->finished)
            job->finished(true);
        return;
    }
    m_append = job;
    // The files are opened off the UI thread, each only for its length.
    const audio::Preview* preview = m_preview.get();
    // Only items before the refused one are probed; with no refusal, refused is SIZE_MAX, so every
    // item is.
    const std::size_t toOpen = std::min(job->refused, job->items.size());
    std::weak_ptr<Append> weak = job;
    m_form.host().runInBackground(
        [job, preview, toOpen] {
            for (std::size_t k = 0; k < toOpen; ++k) {
                Item& item = job->items[k];
                item.opened = preview->probe(item.path, item.lengthMs, item.error);
                // Probing stops at the first failure. Later items keep opened false, but
                // appendFrom stops at the failed one and never reaches them.
                if (!item.opened)
                    break;
            }
        },
        [this, weak] {
            if (auto job = weak.lock())
                appendFrom(job, 0);
        });
}

void TrackDialog::appendFrom(const std::shared_ptr<Append>& job, std::size_t k)
{
    // A few rows per turn of the event loop: each row brings its total, and
    // the window stays live however many files were ticked.
    constexpr std::size_t kRowsPerTurn = 4;
    for (const std::size_t end = std::min(job->items.size(), k + kRowsPerTurn); k < end; ++k) {
        const Item& item = job->items[k];
        // Each item's file is selected as it is handled, so after a stop the file that caused it
        // stays selected.
        CheckFileListBoxEx1.setItemIndex(static_cast<long long>(item.index));
        if (k == job->refused) {
            refuseUnsafe(item.path);
            return endAppend(false);
        }
        if (!item.opened) {
            m_form.host().showFileError(item.error);
            return endAppend(false);
        }
        // afterRow runs after each row is in the list, so the total it refreshes includes that
        // row.
        job->list->addRow(job->makeRow(item.path, item.lengthMs));
        if (job->afterRow)
            job->afterRow();
    }
    // Otherwise the next batch is posted from k; 10 items run as 0-3, 4-7 and 8-9.
    if (k == job->items.size())
        return endAppend(true);
    std::weak_ptr<Append> weak = job;
    m_form.host().post([this, weak, k] {
        if (auto job = weak.lock())
            appendFrom(job, k);
    });
}

void TrackDialog::endAppend(bool all)
{
    // m_append is cleared before finished runs, so finished may start a new append.
    const auto job = std::move(m_append);
    if (job && job->finished)
        job->finished(all);
}

} // namespace vl
