/*
 * Builds the window of a track-adding dialog: a fixed 720 by 520 frameless window with rounded
 * corners, whose shell widgets are placed from Spot tables and bound by name to the dialog's
 * controls, beside a browser of drive box, folder tree and check-box file list.
 * CheckFileListWidget mirrors a CheckFileList through its listen callback and sends row changes,
 * double-clicks and check toggles back, with m_syncing keeping its own refreshes from echoing into
 * the model. DialogWindow follows its window model in syncWindow, and showFolder moves drive box,
 * tree and list together. While m_revealPending is set, deferred scrolls keep the current folder
 * centred as the tree loads in the background.
 */
#include "player/view/dialogwindow.h"

#include "browse/drives.h"
#include "player/dialogs/editprogram.h"
#include "player/view/theme.h"
#include "player/view/widgets.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QTreeView>

namespace vl::view {

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 520;
// Height of the title strip: the gradient, the separator line, the title label and the DragStrip
// all use it.
constexpr int kStrip = 30;

enum class K { Button, Label, Lamp };

// Where a control of a dialog stands, as the dialog's form holds it.
struct Spot {
    // Looked up in the dialog's controls by c.button, c.label or c.lamp, so it must match a
    // control name there.
    const char* name;
    K kind;
    int x, y, w, h;
    // Defaults apply to any spot that gives only name, kind and geometry: 12 px bold text, no
    // glyph, left-aligned.
    int fontPx = 12;
    bool bold = true;
    Glyph glyph = Glyph::None;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
};

constexpr Qt::Alignment kCenter = Qt::AlignCenter;

// Both dialogs: title, CHECK ALL / UNCHECK ALL under the browser, CLOSE.
const Spot kCommon[] = {
    {"LMDLabel4", K::Label, 10, 0, kWidth - 20, kStrip, 15, true, Glyph::None, kCenter},
    {"AdvSmoothButton2", K::Button, 12, 474, 160, 32, 12},
    {"AdvSmoothButton3", K::Button, 182, 474, 160, 32, 12},
    {"AdvSmoothButton8", K::Button, 578, 474, 128, 32, 13},
};

// The add-tracks dialog's right-hand column.
const Spot kAddTracks[] = {
    {"AdvSmoothButton7", K::Button, 362, 48, 160, 40, 13},
    {"AdvSmoothButton1", K::Button, 540, 48, 160, 40, 13},
    {"LMDLabel1", K::Label, 362, 112, 70, 22, 13},
    {"LMDLabel5", K::Label, 440, 112, 150, 22, 13},
    {"LMDLabel2", K::Label, 362, 140, 70, 22, 13},
    {"LMDLabel6", K::Label, 440, 140, 150, 22, 13},
};

// Built at call time, since the TP button and lamp names come from EditProgramDialog::kTp.
std::vector<Spot> EditProgramSpots()
{
    std::vector<Spot> s = {
        {"LMDLabel3", K::Label, 362, 40, 340, 20, 13},
        {"LMDLabel7", K::Label, 362, 160, 340, 20, 13},
        {"AdvSmoothButton5", K::Button, 362, 184, 106, 38, 12},
        {"AdvSmoothButton7", K::Button, 478, 184, 106, 38, 12},
        {"AdvSmoothButton1", K::Button, 594, 184, 106, 38, 12},
        {"LMDLabel1", K::Label, 362, 246, 70, 22, 13},
        {"LMDLabel5", K::Label, 440, 246, 150, 22, 13},
        {"LMDLabel2", K::Label, 362, 274, 70, 22, 13},
        {"LMDLabel6", K::Label, 440, 274, 150, 22, 13},
        {"VrMediaButton1", K::Button, 362, 312, 48, 36, 12, true, Glyph::Play},
        {"VrMediaButton3", K::Button, 418, 312, 48, 36, 12, true, Glyph::Pause},
    };
    // TP1..TP5 on the first row, TP6..TP10 on the second, each with its lamp.
    for (int n = 1; n <= 10; ++n) {
        // Example: n = 7 gives col 1 and row 1, so x = 430 and y = 108, with the lamp at 482, 118.
        const int col = (n - 1) % 5, row = (n - 1) / 5;
        const int x = 362 + col * 68, y = 64 + row * 44;
        s.push_back({EditProgramDialog::kTp[n - 1].button, K::Button, x, y, 50, 32, 12});
        // The lamp sits 2 px right of its 50 px button and is vertically centred on the 32 px
        // height.
        s.push_back({EditProgramDialog::kTp[n - 1].lamp, K::Lamp, x + 52, y + 10, 12, 12});
    }
    return s;
}

// Applies to the window's Qt-native children: combo box, tree, list and their scroll bars. The
// zero-size add-line and sub-line hide the scroll arrows.
const char* const kStyle = R"(
QComboBox, QTreeView, QListWidget { background: #101216; color: #d6dae2; border: 1px solid #383e4a;
  border-radius: 4px; font-family: "Liberation Sans"; font-size: 12px;
  selection-background-color: #1f5f7a; selection-color: #ffffff; }
QComboBox { padding: 2px 8px; }
QComboBox QAbstractItemView { background: #101216; color: #d6dae2; border: 1px solid #383e4a; }
QListWidget::indicator, QTreeView::indicator { width: 14px; height: 14px; }
QListWidget::indicator:unchecked { border: 1px solid #6a7280; background: #1a1d23; border-radius: 2px; }
QListWidget::indicator:checked { border: 1px solid #3cc8e6; background: #3cc8e6; border-radius: 2px; }
QScrollBar:vertical { background: #101216; width: 10px; margin: 0; }
QScrollBar::handle:vertical { background: #3a414d; border-radius: 4px; min-height: 24px; }
QScrollBar:horizontal { background: #101216; height: 10px; margin: 0; }
QScrollBar::handle:horizontal { background: #3a414d; border-radius: 4px; min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }
)";

// Model strings are taken as UTF-8; the explicit size keeps the whole byte range.
QString FromBytes(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

} // namespace

CheckFileListWidget::CheckFileListWidget(CheckFileList& list, QWidget* parent)
    : QListWidget(parent), m_list(list)
{
    setObjectName(FromBytes(list.name()));
    setUniformItemSizes(true);
    // The id is kept so the destructor can unlisten before the model can call into a destroyed
    // widget.
    m_listenId = list.listen([this] { sync(); });
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        // Qt reports -1 when the list is cleared; that and changes made by sync itself are not
        // passed to the model.
        if (!m_syncing && row >= 0)
            guarded([&] { m_list.change(row); });
    });
    connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        guarded([&] { m_list.doubleClick(row(item)); });
    });
    connect(this, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // Also fires for check states set while sync builds or updates items; m_syncing stops
        // those from being written back.
        if (!m_syncing)
            m_list.setChecked(static_cast<std::size_t>(row(item)), item->checkState() == Qt::Checked);
    });
    sync();
}

CheckFileListWidget::~CheckFileListWidget() { m_list.unlisten(m_listenId); }

void CheckFileListWidget::sync()
{
    m_syncing = true;
    const auto& entries = m_list.entries();
    // Rebuilds only when the count or any name differs. Otherwise only check states are updated,
    // which keeps the selection and scroll position.
    bool same = count() == static_cast<int>(entries.size());
    for (int i = 0; same && i < count(); ++i)
        same = item(i)->text() == FromBytes(entries[static_cast<std::size_t>(i)].name);
    if (!same) {
        clear();
        for (const auto& e : entries) {
            auto* it = new QListWidgetItem(FromBytes(e.name), this);
            it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            it->setCheckState(e.checked ? Qt::Checked : Qt::Unchecked);
        }
    } else {
        for (int i = 0; i < count(); ++i) {
            const auto state = entries[static_cast<std::size_t>(i)].checked ? Qt::Checked : Qt::Unchecked;
            if (item(i)->checkState() != state)
                item(i)->setCheckState(state);
        }
    }
    // A negative itemIndex makes setCurrentRow clear the current row. The scroll happens only for
    // a real row, and only when the row actually changed.
    const int current = static_cast<int>(m_list.itemIndex());
    if (currentRow() != current) {
        setCurrentRow(current);
        if (current >= 0)
            scrollToItem(item(current));
    }
    m_syncing = false;
}

DialogWindow::DialogWindow(TrackDialog& dialog)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), m_dialog(dialog),
      m_form(dialog.window())
{
    setObjectName(FromBytes(m_form.name()));
    setWindowTitle(FromBytes(dialog.LMDLabel4.text()));
    setFixedSize(kWidth, kHeight);
    setStyleSheet(QString::fromLatin1(kStyle));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, kWidth, kHeight), 12, 12);
    // The mask uses the same 12 px corner radius as the edge drawn in paintEvent.
    setMask(QRegion(shape.toFillPolygon().toPolygon()));

    auto& c = dialog.controls();
    std::vector<Spot> spots(std::begin(kCommon), std::end(kCommon));
    // The dialog's dynamic type picks the right-hand layout: the edit-program set, or the
    // add-tracks column.
    if (dynamic_cast<EditProgramDialog*>(&dialog)) {
        const auto more = EditProgramSpots();
        spots.insert(spots.end(), more.begin(), more.end());
    } else {
        spots.insert(spots.end(), std::begin(kAddTracks), std::end(kAddTracks));
    }
    for (const Spot& s : spots) {
        QWidget* w = nullptr;
        switch (s.kind) {
        case K::Button:
            w = new ButtonWidget(c.button(s.name), this, s.glyph, s.fontPx);
            break;
        case K::Label:
            w = new LabelWidget(c.label(s.name), this, s.fontPx, s.bold, s.align,
                                std::string(s.name) == "LMDLabel4" ? QColor(Qt::black) : theme::kText);
            break;
        case K::Lamp:
            w = new LampWidget(c.lamp(s.name), this, QColor(0x39, 0xff, 0x5a));
            break;
        }
        w->setGeometry(s.x, s.y, s.w, s.h);
    }
    // The strip lies over the title so the whole top edge drags.
    auto* strip = new DragStrip(m_form, this);
    strip->setGeometry(0, 0, kWidth, kStrip);
    strip->raise();

    m_drives = new QComboBox(this);
    m_drives->setObjectName("DriveComboBoxEx1");
    m_drives->setGeometry(12, 40, 330, 26);
    m_drives->addItems(browse::DriveRoots());

    m_fsModel = new QFileSystemModel(this);
    // Folders only, without the . and .. entries.
    m_fsModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    m_fsModel->setRootPath(QStringLiteral("/"));
    m_folders = new QTreeView(this);
    m_folders->setObjectName("DirectoryListBoxEx1");
    m_folders->setGeometry(12, 72, 330, 186);
    m_folders->setModel(m_fsModel);
    m_folders->setHeaderHidden(true);
    // The model is rooted at "/" and the view starts there, so any folder can be reached by
    // expanding.
    m_folders->setRootIndex(m_fsModel->index(QStringLiteral("/")));
    // Column 0 is the name; every later column is hidden.
    for (int col = 1; col < m_fsModel->columnCount(); ++col)
        m_folders->hideColumn(col);

    m_files = new CheckFileListWidget(dialog.CheckFileListBoxEx1, this);
    m_files->setGeometry(12, 264, 330, 202);

    // The folder model reads folders in the background: until the operator
    // touches the tree, each folder it has read brings the current folder
    // back into the middle of the view.
    connect(m_fsModel, &QFileSystemModel::directoryLoaded, this, [this] {
        // The singleShot(0) defers the scroll until the model's new rows have reached the view.
        if (m_revealPending)
            QTimer::singleShot(0, this, [this] {
                m_folders->scrollTo(m_folders->currentIndex(), QAbstractItemView::PositionAtCenter);
            });
    });
    // Any press in the tree ends the automatic recentring.
    connect(m_folders, &QTreeView::pressed, this, [this] { m_revealPending = false; });
    connect(m_drives, &QComboBox::activated, this,
            [this](int index) { showFolder(m_drives->itemText(index)); });
    connect(m_folders->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid())
                    m_dialog.CheckFileListBoxEx1.setFolder(m_fsModel->filePath(current).toStdString());
            });

    m_formListen = m_form.listen([this] { syncWindow(); });
    // Starts in the home folder. syncWindow then applies position, stay-on-top and visibility.
    showFolder(QDir::homePath());
    syncWindow();
}

DialogWindow::~DialogWindow() { m_form.unlisten(m_formListen); }

void DialogWindow::showFolder(const QString& folder)
{
    // Makes a relative or unnormalised path absolute, so it can be compared with the drive roots
    // and the model paths.
    const QString path = QDir(folder).absolutePath();
    m_drives->setCurrentIndex(browse::DriveIndexOf(browse::DriveRoots(), path));
    // The tree shows the whole file system, opened down to the folder.
    const QModelIndex index = m_fsModel->index(path);
    if (index.isValid()) {
        // Expands every ancestor so the folder's row exists in the view before it is made current.
        for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
            m_folders->expand(up);
        m_folders->setCurrentIndex(index);
        m_folders->scrollTo(index, QAbstractItemView::PositionAtCenter);
        // Set only when the model knows the path; an unknown folder leaves the tree where it was.
        m_revealPending = true;
    }
    // The list follows even before the tree has read the folder.
    if (m_dialog.CheckFileListBoxEx1.folder() != path.toStdString())
        m_dialog.CheckFileListBoxEx1.setFolder(path.toStdString());
}

void DialogWindow::syncWindow()
{
    move(m_form.left(), m_form.top());
    const bool onTop = m_form.stayOnTop();
    // The flag is changed only on a real difference, because changing it hides the window.
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) != onTop)
        setWindowFlag(Qt::WindowStaysOnTopHint, onTop); // hides the window; shown again below
    setWindowTitle(FromBytes(m_dialog.LMDLabel4.text()));
    // Raised and activated on each sync while visible, so it stays in front of the main window.
    if (m_form.visible()) {
        show();
        raise();
        activateWindow();
    } else {
        hide();
    }
}

void DialogWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), theme::kBody);
    QLinearGradient g(0, 0, 0, kStrip);
    g.setColorAt(0, theme::kStripTop);
    g.setColorAt(1, theme::kStripBottom);
    p.fillRect(0, 0, width(), kStrip, g);
    p.setPen(QColor(0x60, 0x66, 0x70));
    p.drawLine(0, kStrip, width(), kStrip);
    // The browser and the buttons each on a section of their own.
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(theme::kSection);
    p.setPen(QPen(theme::kSectionEdge, 1));
    // Half-pixel offsets put the 1 px antialiased pen on whole pixels. The left section reaches y
    // 512.5 to enclose CHECK ALL and UNCHECK ALL, and the right one ends at 464.5, above CLOSE at
    // 474.
    p.drawRoundedRect(QRectF(6.5, 36.5, 341, 476), 6, 6);
    p.drawRoundedRect(QRectF(354.5, 36.5, 359, 428), 6, 6);
    // An edge of its own: the dialog stands over the main window's decks.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x8a, 0x92, 0xa0), 2));
    // The 2 px pen is inset by 1 px so it stays inside the mask.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
}

void DialogWindow::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // The tree can only scroll once it is laid out, which happens on showing.
    if (m_revealPending)
        QTimer::singleShot(0, this, [this] {
            m_folders->scrollTo(m_folders->currentIndex(), QAbstractItemView::PositionAtCenter);
        });
}

void DialogWindow::closeEvent(QCloseEvent* e)
{
    // A close from the window manager is the dialog's CLOSE: hidden, never
    // destroyed.
    e->ignore();
    // When the form is already hidden, nothing happens.
    if (m_form.visible())
        guarded([this] { m_dialog.AdvSmoothButton8Click(); });
}

} // namespace vl::view
