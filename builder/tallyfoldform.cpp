/*
 * Builds the frameless Tallyfold window: four list pages laid out from the kListPages table plus a
 * Finish page, each forwarding operator actions to a TallyfoldModel and redrawing from it. Most
 * model calls go through run, which catches any std::exception and then has refresh copy the
 * model's counters, markers, chosen names, message and found names into the widgets before the
 * error is shown. Browsing is handled here: one shared QFileSystemModel feeds every folder tree,
 * showFolder and fillFiles keep m_folders and the file lists in step, and fillPreview rebuilds a
 * page's preview rows from the model. FormCreate must run before the browsers are aimed, since the
 * start folder comes from the model's appDir.
 */
#include "builder/tallyfoldform.h"

#include "audio/preview_player.h"
#include "browse/drives.h"
#include "common/station.h"
#include "builder/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

#include <exception>

namespace vl::builder {

using browse::DriveIndexOf;
using browse::DriveRoots;

namespace {

constexpr int kWidth = 706;
constexpr int kHeight = 513;
// Corner radius shared by the painted border and the window mask, so the drawn curve and the
// clipped edge match.
constexpr int kCorner = 16;

// Placement of the controls, as a form file would hold it.
struct Place {
    int x, y, w, h;
    QRect rect() const { return {x, y, w, h}; }
};
constexpr Place kTitle{14, 4, 678, 30};
constexpr Place kPager{8, 36, 690, 469};
// On each list page.
constexpr Place kDrive{10, 10, 320, 26};
constexpr Place kFolders{10, 42, 320, 196};
constexpr Place kFiles{10, 244, 320, 184};
constexpr Place kPreviewList{344, 10, 334, 366};
constexpr Place kTrackCaption{344, 388, 50, 32};
constexpr Place kCounter{394, 388, 90, 32};
constexpr Place kPlay{588, 386, 42, 36};
constexpr Place kStop{636, 386, 42, 36};
// On the Finish page; the four list rows start at kListRow and go down by kRowStep.
constexpr Place kFinishCaption{20, 14, 300, 26};
constexpr Place kListCaption{20, 56, 190, 28};
constexpr Place kMarker{214, 56, 70, 28};
constexpr Place kChosen{214, 56, 464, 28}; // where the marker stood
constexpr int kRowStep = 40;
constexpr Place kSaveAsCurrent{20, 226, 300, 30};
constexpr Place kNameCaption{20, 276, 200, 30};
constexpr Place kName{220, 276, 300, 30};
constexpr Place kMessage{20, 324, 658, 30};
constexpr Place kSave{420, 382, 120, 40};
constexpr Place kClose{556, 382, 120, 40};

const char* const kStyle = R"(
QWidget { color: #d9dee7; font-family: "Liberation Sans"; font-size: 12px; }
QLabel#VrLabel16 { color: #f0b64a; font-size: 15px; font-weight: bold; letter-spacing: 1px; }
QTabWidget::pane { background: #1a1e25; border: 1px solid #323946; border-radius: 8px; top: -1px; }
QTabBar::tab { background: #222832; color: #8f9aab; padding: 6px 14px; margin-right: 2px;
  border: 1px solid #323946; border-bottom: none; border-top-left-radius: 7px;
  border-top-right-radius: 7px; font-weight: bold; }
QTabBar::tab:selected { background: #1a1e25; color: #f0b64a; }
QTabBar::tab:hover:!selected { color: #d9dee7; }
QListWidget, QTreeView, QComboBox, QLineEdit { background: #11141a; border: 1px solid #323946;
  border-radius: 5px; selection-background-color: #f0b64a; selection-color: #11141a; }
QListWidget::item, QTreeView::item { padding: 1px 2px; }
QComboBox { padding: 2px 8px; }
QComboBox QAbstractItemView { background: #11141a; border: 1px solid #323946; }
QLineEdit { padding: 2px 8px; font-size: 14px; }
QLineEdit:focus, QComboBox:focus, QListWidget:focus, QTreeView:focus { border-color: #f0b64a; }
QLabel.caption { color: #8f9aab; font-weight: bold; }
QLabel.value { color: #d9dee7; font-weight: bold; }
QLabel.marker { color: #ff4d4d; font-weight: bold; }
QLabel#LMDLabel1 { color: #ff4d4d; font-size: 15px; font-weight: bold; }
QLabel.heading { color: #f0b64a; font-size: 14px; font-weight: bold; }
QCheckBox { font-weight: bold; color: #8f9aab; spacing: 10px; }
QCheckBox::indicator { width: 18px; height: 18px; border: 1px solid #4a5260; border-radius: 4px;
  background: #11141a; }
QCheckBox::indicator:checked { background: #f0b64a; border-color: #f0b64a; }
QPushButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #3b4350, stop:1 #232931);
  border: 1px solid #4a5260; border-radius: 10px; color: #f0f2f5; font-size: 14px;
  font-weight: bold; }
QPushButton:hover { border-color: #f0b64a; }
QPushButton:pressed { background: #1b2027; }
QMessageBox { background: #1d2129; border: 1px solid #4a5260; }
QMessageBox QPushButton { min-width: 80px; min-height: 28px; font-size: 12px; }
QScrollBar:vertical { background: #11141a; width: 10px; margin: 0; }
QScrollBar::handle:vertical { background: #3a414d; border-radius: 4px; min-height: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; }
QScrollBar:horizontal { background: #11141a; height: 10px; margin: 0; }
QScrollBar::handle:horizontal { background: #3a414d; border-radius: 4px; min-width: 24px; }
)";

// The explicit size lets a string_view that is not null-terminated, such as a slice of the page
// table, be read as UTF-8 without running past its end.
QString FromBytes(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// toStdString gives UTF-8 bytes, so a name read back by FromBytes round-trips unchanged.
std::string ToBytes(const QString& s)
{
    return s.toStdString();
}

// The class property is what the style sheet's QLabel.caption, .value, .marker and .heading rules
// match; an empty name sets no object name, so no #id rule applies to the label.
QLabel* MakeLabel(QWidget* parent, const QString& text, const char* cls, Place place,
                  std::string_view name = {})
{
    auto* label = new QLabel(text, parent);
    label->setProperty("class", cls);
    if (!name.empty())
        label->setObjectName(FromBytes(name));
    label->setGeometry(place.rect());
    return label;
}

// The device the player's operator listens on before a track goes into a
// list, as the player keeps it beside itself; empty: the system's default.
std::string PreviewDevice(const std::string& appDir)
{
    StationSettings station;
    // A slash is inserted only when appDir is non-empty and lacks a trailing one; an empty appDir
    // leaves the bare station file name.
    station.load(appDir + (appDir.empty() || appDir.back() == '/' ? "" : "/") + kStationFileName);
    return station.previewDevice();
}

} // namespace

// A preview passed in is used as is; otherwise a PreviewPlayer on the station's preview device is
// made. m_model takes a reference to *m_preview, so this relies on m_preview being initialised
// first, which follows the members' declaration order.
TTallyfoldForm::TTallyfoldForm(std::string appDir, std::unique_ptr<audio::Preview> preview,
                               QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      m_preview(preview ? std::move(preview) : std::make_unique<audio::PreviewPlayer>(PreviewDevice(appDir))),
      m_model(std::make_unique<TallyfoldModel>(*m_preview))
{
    // Default error sink, a modal critical box; run calls it only after an operation threw.
    reportError = [this](const QString& text) {
        QMessageBox::critical(this, QStringLiteral("Tallyfold"), text);
    };
    // True only when the operator picks Save; Cancel is the default button, so pressing Enter
    // refuses.
    m_model->confirm = [this](const std::string& warning) {
        return QMessageBox::warning(this, QStringLiteral("Tallyfold"), QString::fromUtf8(warning.c_str()),
                                    QMessageBox::Save | QMessageBox::Cancel,
                                    QMessageBox::Cancel) == QMessageBox::Save;
    };

    setObjectName(QStringLiteral("TallyfoldForm"));
    setWindowTitle(QStringLiteral("Tallyfold"));
    setFixedSize(kWidth, kHeight);
    move(100, 100);
    // Must follow setFixedSize: the mask is built from the current rect, and it clips the
    // frameless window to the rounded outline paintEvent draws.
    applyShape();
    setStyleSheet(QString::fromLatin1(kStyle));

    auto* title = new DragLabel(QStringLiteral("SELECT PLAY LIST NEW POGRAMM"), this);
    title->setObjectName(QStringLiteral("VrLabel16"));
    title->setGeometry(kTitle.rect());
    title->setAlignment(Qt::AlignCenter);
    title->setCursor(Qt::SizeAllCursor);

    m_fsModel = new QFileSystemModel(this);
    // Folders only, without "." and "..": the trees list directories, while the files of a folder
    // come from fillFiles.
    m_fsModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    // Watching from "/" lets every tree, each rooted at "/", reach any folder on the system.
    m_fsModel->setRootPath(QStringLiteral("/"));
    // The folder model reads and sorts folders in the background: until the
    // operator touches a tree, each change of the model brings the tree's
    // current folder back into view.
    const auto reveal = [this] {
        // Deferred to the event loop so the scroll happens after the tree has taken in the model
        // change; a burst of model signals just queues several harmless re-centerings.
        QTimer::singleShot(0, this, [this] {
            for (PageWidgets& w : m_pages)
                if (w.revealPending && w.folders->currentIndex().isValid())
                    w.folders->scrollTo(w.folders->currentIndex(), QAbstractItemView::PositionAtCenter);
        });
    };
    connect(m_fsModel, &QFileSystemModel::directoryLoaded, this, reveal);
    connect(m_fsModel, &QFileSystemModel::layoutChanged, this, reveal);
    connect(m_fsModel, &QFileSystemModel::rowsInserted, this, reveal);

    m_pager = new QTabWidget(this);
    m_pager->setObjectName(QStringLiteral("AdvSmoothTabPager1"));
    m_pager->setGeometry(kPager.rect());
    m_pager->setDocumentMode(false);
    // Tabs are added in enum order, so tab index equals the ListPage value and Finish lands at
    // index 4.
    for (int i = 0; i < kListPageCount; ++i) {
        const auto page = static_cast<ListPage>(i);
        m_pager->addTab(buildListPage(page), FromBytes(PageInfo(page).caption));
    }
    m_pager->addTab(buildFinishPage(), QStringLiteral("Finish"));
    m_pager->setCurrentIndex(0);
    // Connected only after the tabs exist and index 0 is set, so building the pager does not call
    // the model before FormCreate.
    connect(m_pager, &QTabWidget::currentChanged, this,
            [this] { run([this] { m_model->AdvSmoothTabPager1Change(); }); });

    // appDir is moved into the model here; later code reads it back through m_model->appDir(), not
    // the moved-from parameter.
    run([&] { m_model->FormCreate(std::move(appDir)); });

    // The browsers open on the programs folder, where the lists usually are.
    const QString app = FromBytes(m_model->appDir());
    const QString programs = app + QStringLiteral("programm");
    // Falls back to the application folder itself when it has no programm subfolder.
    const QString start = QFileInfo(programs).isDir() ? programs : QDir(app).absolutePath();
    // Each preview shows whatever rows FormCreate left in the model for that page.
    for (int i = 0; i < kListPageCount; ++i) {
        showFolder(static_cast<ListPage>(i), start);
        fillPreview(static_cast<ListPage>(i));
    }
    refresh();
}

TTallyfoldForm::~TTallyfoldForm() = default;

QWidget* TTallyfoldForm::buildListPage(ListPage page)
{
    const ListPageInfo& info = PageInfo(page);
    // Entries are indexed by ListPage, so buildFinishPage can later fill in the same entry's
    // marker and chosen labels.
    PageWidgets& w = m_pages[static_cast<std::size_t>(page)];
    auto* tab = new QWidget;
    tab->setObjectName(FromBytes(info.previewList) + QStringLiteral("Page"));

    w.drive = new QComboBox(tab);
    w.drive->setObjectName(FromBytes(info.drive));
    w.drive->setGeometry(kDrive.rect());
    w.drive->addItems(DriveRoots());

    w.folders = new QTreeView(tab);
    w.folders->setObjectName(FromBytes(info.folder));
    w.folders->setGeometry(kFolders.rect());
    w.folders->setModel(m_fsModel);
    w.folders->setHeaderHidden(true);
    // Every column after the name is hidden, so the tree shows folder names alone.
    for (int c = 1; c < m_fsModel->columnCount(); ++c)
        w.folders->hideColumn(c);
    w.folders->setRootIndex(m_fsModel->index(QStringLiteral("/")));
    // Any press, expansion or scrollbar action ends automatic re-centering for this tree only. The
    // lambdas capture w by reference, which holds only while m_pages entries stay in place for the
    // form's lifetime.
    const auto touched = [&w] { w.revealPending = false; };
    connect(w.folders, &QTreeView::pressed, this, touched);
    connect(w.folders, &QTreeView::expanded, this, touched);
    connect(w.folders->verticalScrollBar(), &QScrollBar::actionTriggered, this, touched);

    w.files = new QListWidget(tab);
    w.files->setObjectName(FromBytes(info.files));
    w.files->setGeometry(kFiles.rect());
    w.files->setUniformItemSizes(true);

    w.preview = new QListWidget(tab);
    w.preview->setObjectName(FromBytes(info.previewList));
    w.preview->setGeometry(kPreviewList.rect());
    w.preview->setUniformItemSizes(true);

    MakeLabel(tab, QStringLiteral("Track:"), "caption", kTrackCaption);
    w.counter = MakeLabel(tab, QString(), "value", kCounter, info.counter);

    auto* play = new MediaButton(MediaButton::Symbol::Play, tab);
    play->setObjectName(FromBytes(info.play));
    play->setGeometry(kPlay.rect());
    play->setToolTip(QStringLiteral("Play the selected track"));
    auto* stop = new MediaButton(MediaButton::Symbol::Stop, tab);
    stop->setObjectName(FromBytes(info.stop));
    stop->setGeometry(kStop.rect());
    stop->setToolTip(QStringLiteral("Stop"));

    // activated, unlike currentIndexChanged, fires only for the operator's pick, so the
    // setCurrentIndex inside showFolder does not re-enter showFolder.
    connect(w.drive, &QComboBox::activated, this, [this, page, &w](int index) {
        showFolder(page, w.drive->itemText(index));
    });
    connect(w.folders->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this, page](const QModelIndex& current) {
                // An invalid index arrives when the current item is cleared; the last folder and
                // its file list are kept.
                if (!current.isValid())
                    return;
                m_folders[static_cast<std::size_t>(page)] = m_fsModel->filePath(current);
                fillFiles(page);
            });
    // Selection, not the current item: a list that merely gets the focus
    // must not choose its first file.
    connect(w.files, &QListWidget::itemSelectionChanged, this, [this, page, &w] {
        const auto selected = w.files->selectedItems();
        if (selected.isEmpty())
            return;
        // The entry is the bare file name; joined with the page's current folder it becomes the
        // full path the model receives beside the name.
        const QString entry = selected.first()->text();
        const QString path = QDir(folderOf(page)).filePath(entry);
        run([&] { m_model->FileListBoxExChange(page, ToBytes(path), ToBytes(entry)); });
        // Runs after run has returned, so even when the model threw, the preview shows whatever
        // rows the model kept.
        fillPreview(page);
    });
    connect(w.preview, &QListWidget::currentRowChanged, this,
            [this, page](int row) { m_model->SelectRow(page, row); });
    connect(play, &QToolButton::clicked, this, [this, page] { run([&] { m_model->PlayClick(page); }); });
    connect(stop, &QToolButton::clicked, this, [this] { run([&] { m_model->StopClick(); }); });
    return tab;
}

QWidget* TTallyfoldForm::buildFinishPage()
{
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("FinishPage"));
    MakeLabel(tab, QStringLiteral("CURENT SELECT:"), "heading", kFinishCaption);
    for (int i = 0; i < kListPageCount; ++i) {
        const ListPageInfo& info = kListPages[static_cast<std::size_t>(i)];
        PageWidgets& w = m_pages[static_cast<std::size_t>(i)];
        // Row i sits i * kRowStep below the first; for the Track Player (i = 3) the caption lands
        // at y 56 + 120 = 176.
        const auto down = [i](Place p) { return Place{p.x, p.y + i * kRowStep, p.w, p.h}; };
        MakeLabel(tab, FromBytes(info.finishCaption), "caption", down(kListCaption));
        // Marker and chosen label overlap at the same spot; which one reads depends on the texts
        // and marker visibility refresh copies from the model.
        w.marker = MakeLabel(tab, QString(), "marker", down(kMarker), info.marker);
        w.chosen = MakeLabel(tab, QString(), "value", down(kChosen), info.chosen);
    }

    m_saveAsCurrent = new QCheckBox(QStringLiteral("SAVE AS CURRENT PROGRAMM"), tab);
    m_saveAsCurrent->setObjectName(QStringLiteral("ElCheckBox1"));
    m_saveAsCurrent->setGeometry(kSaveAsCurrent.rect());
    // The checkbox and name field write straight into model fields on every change, without run or
    // refresh.
    connect(m_saveAsCurrent, &QCheckBox::toggled, this, [this](bool on) { m_model->ElCheckBox1 = on; });

    MakeLabel(tab, QStringLiteral("NEW NAME PROGRAMM"), "caption", kNameCaption);
    m_name = new QLineEdit(tab);
    m_name->setObjectName(QStringLiteral("AdvEdit2"));
    m_name->setGeometry(kName.rect());
    connect(m_name, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_model->AdvEdit2 = ToBytes(text); });

    // An empty class matches no class rule; the #LMDLabel1 rule styles this message instead.
    m_message = MakeLabel(tab, QString(), "", kMessage, "LMDLabel1");

    // Never shown: it only mirrors the model's ComboBox3 names, refilled by each refresh.
    m_found = new QComboBox(tab);
    m_found->setObjectName(QStringLiteral("ComboBox3"));
    m_found->hide();

    auto* save = new QPushButton(QStringLiteral("SAVE"), tab);
    save->setObjectName(QStringLiteral("AdvSmoothButton2"));
    save->setGeometry(kSave.rect());
    save->setCursor(Qt::PointingHandCursor);
    connect(save, &QPushButton::clicked, this, [this] { run([this] { m_model->AdvSmoothButton2Click(); }); });
    // Enter in the name field clicks Save, so it takes the same run path as the button.
    connect(m_name, &QLineEdit::returnPressed, save, &QPushButton::click);

    auto* close = new QPushButton(QStringLiteral("CLOSE"), tab);
    close->setObjectName(QStringLiteral("AdvSmoothButton1"));
    close->setGeometry(kClose.rect());
    close->setCursor(Qt::PointingHandCursor);
    // Closing the form ends the program when it is the application's only window, as in main.
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    return tab;
}

void TTallyfoldForm::showFolder(ListPage page, const QString& folder)
{
    PageWidgets& w = m_pages[static_cast<std::size_t>(page)];
    // absolutePath makes a relative folder comparable with the drive roots and the folder model's
    // paths.
    const QString path = QDir(folder).absolutePath();
    const QStringList roots = DriveRoots();
    w.drive->setCurrentIndex(DriveIndexOf(roots, path));
    // index() is invalid for a folder the model cannot place; the path is still stored and its
    // files listed, only the tree is left as it was.
    const QModelIndex index = m_fsModel->index(path);
    m_folders[static_cast<std::size_t>(page)] = path;
    if (index.isValid()) {
        // Walking from the parent upward opens every ancestor so the current item can be shown.
        for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
            w.folders->expand(up);
        w.folders->setCurrentIndex(index); // fills the file list
        w.folders->scrollTo(index, QAbstractItemView::PositionAtCenter);
        w.revealPending = true; // after expand(), which counts as a touch
    }
    // Called again even though setCurrentIndex may have filled the list: it covers an invalid
    // index and a folder that was already current, where no currentChanged fires.
    fillFiles(page);
}

void TTallyfoldForm::fillFiles(ListPage page)
{
    PageWidgets& w = m_pages[static_cast<std::size_t>(page)];
    // Only files matching the page's mask, sorted by name; a missing or unreadable folder yields
    // an empty list.
    const QStringList names =
        QDir(folderOf(page)).entryList({FromBytes(PageInfo(page).mask)}, QDir::Files, QDir::Name);
    // Blocked so clearing and refilling cannot fire itemSelectionChanged, which would hand the
    // model a file choice.
    QSignalBlocker block(w.files);
    w.files->clear();
    w.files->addItems(names);
}

void TTallyfoldForm::fillPreview(ListPage page)
{
    QListWidget* list = m_pages[static_cast<std::size_t>(page)].preview;
    const ListBoxModel& rows = m_model->page(page).list;
    QStringList names;
    names.reserve(static_cast<qsizetype>(rows.rows.size()));
    for (const std::string& row : rows.rows)
        names << FromBytes(TallyfoldModel::DisplayText(page, row));
    // The model already knows the new rows; the list follows without
    // reporting a selection back.
    QSignalBlocker block(list);
    list->clear();
    list->addItems(names);
    list->setCurrentRow(static_cast<int>(rows.itemIndex));
}

void TTallyfoldForm::refresh()
{
    // Copies only texts and visibility; the file and preview lists are rebuilt separately by
    // fillFiles and fillPreview.
    for (int i = 0; i < kListPageCount; ++i) {
        const ListPageModel& m = m_model->page(static_cast<ListPage>(i));
        PageWidgets& w = m_pages[static_cast<std::size_t>(i)];
        w.counter->setText(FromBytes(m.counter.text));
        w.marker->setText(FromBytes(m.marker.text));
        w.marker->setVisible(m.marker.visible);
        w.chosen->setText(FromBytes(m.chosen.text));
    }
    m_message->setText(FromBytes(m_model->LMDLabel1.text));
    m_message->setVisible(m_model->LMDLabel1.visible);
    // Cleared and refilled each time so the hidden box matches ComboBox3 exactly after every
    // refresh.
    m_found->clear();
    for (const std::string& name : m_model->ComboBox3)
        m_found->addItem(FromBytes(name));
}

void TTallyfoldForm::run(const std::function<void()>& operation)
{
    // Only std::exception is caught; its text is kept so refresh can run first and show any
    // partial model change before the box appears. An empty what() text shows no box at all.
    QString error;
    try {
        operation();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    refresh();
    if (!error.isEmpty() && reportError)
        reportError(error);
}

void TTallyfoldForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Scrolling needs the trees laid out, which happens once they are shown.
    QTimer::singleShot(0, this, [this] {
        for (PageWidgets& w : m_pages)
            if (w.revealPending)
                w.folders->scrollTo(w.folders->currentIndex(), QAbstractItemView::PositionAtCenter);
    });
}

void TTallyfoldForm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half-pixel inset puts the 1-pixel pen on whole pixels, keeping the border sharp inside the
    // mask.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient bg(r.topLeft(), r.bottomLeft());
    bg.setColorAt(0, QColor(0x2a, 0x30, 0x3b));
    // The top 8 percent, about 41 of 513 pixels, fades from the lighter title colour into the
    // body.
    bg.setColorAt(0.08, QColor(0x1d, 0x21, 0x29));
    bg.setColorAt(1, QColor(0x13, 0x16, 0x1c));
    p.setBrush(bg);
    p.setPen(QPen(QColor(0x4a, 0x52, 0x60), 1));
    p.drawRoundedRect(r, kCorner, kCorner);
    // A thin amber rule under the title strip.
    p.setPen(QPen(QColor(0xf0, 0xb6, 0x4a, 0x90), 1));
    // kTitle.y + kTitle.h = 34, so the rule runs at y 34.5 and stops kCorner * 2 = 32 pixels short
    // of each side.
    p.drawLine(QPointF(kCorner * 2, kTitle.y + kTitle.h + 0.5),
               QPointF(width() - kCorner * 2, kTitle.y + kTitle.h + 0.5));
}

void TTallyfoldForm::applyShape()
{
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCorner, kCorner);
    // A window mask is all-or-nothing per pixel, so the curve is flattened to a polygon and
    // rounded to whole pixels, leaving a stepped edge under the antialiased border.
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

} // namespace vl::builder
