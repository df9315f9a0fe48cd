// The real window under the offscreen platform, driven through its widgets.

#include "builder/tallyfoldform.h"
#include "common/listfile.h"
#include "tests/audio/fakepreview.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vl::builder {
namespace {

using audio::test::FakePreview;

// Each test gets a fresh temporary app folder and lists folder, and a form on them whose preview
// is a FakePreview and whose error reports land in errors.
class TallyfoldFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vlformXXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root = tmpl;
        fs::create_directories(root / "app" / "programm");
        fs::create_directories(root / "lists");
        // The settings file the form reads at start; a ticked save later rewrites only its
        // currentprog row.
        SaveList({"posprog;40;60", "currentprog;NOT", "usb;0"}, root / "app" / "vl2.ini");
        // One file per list page, all named gala, so chooseGala finds exactly one match on each
        // page.
        SaveList({"Intro;00:01:16;/m/intro.mp3;0;50;50;15;15;15;15;15;15;15;15;15;0;76",
                  "Finale;00:05:01;/m/finale.mp3;0;50;100;15;15;15;15;15;15;15;15;15;0;301"},
                 root / "lists" / "gala.vl1");
        SaveList({"Lobby;00:03:00;/m/lobby.mp3;180"}, root / "lists" / "gala.ml1");
        SaveList({"Bar;00:02:00;/m/bar.mp3;120"}, root / "lists" / "gala.ml2");
        SaveList({"/m/horn.wav;100;horn"}, root / "lists" / "gala.tp1");

        // The raw pointer is taken before ownership moves into the form, and it stays valid until
        // TearDown resets the form.
        auto fake = std::make_unique<FakePreview>();
        preview = fake.get();
        form = std::make_unique<TTallyfoldForm>((root / "app").string() + "/", std::move(fake));
        // Errors go to this list instead of to the operator, so tests can count them.
        form->reportError = [this](const QString& text) { errors << text; };
    }
    void TearDown() override
    {
        // The form, which owns the fake preview, goes before the folder it was given is removed.
        form.reset();
        fs::remove_all(root);
    }

    template <class T> T* find(std::string_view name)
    {
        // Widgets are looked up by object name; a missing one fails the test with its name and
        // comes back as null.
        T* w = form->findChild<T*>(QString::fromUtf8(name.data(), qsizetype(name.size())));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Picks gala.<ext> in the page's file list, as the operator would.
    void chooseGala(ListPage page)
    {
        const ListPageInfo& info = PageInfo(page);
        form->showFolder(page, QString::fromStdString((root / "lists").string()));
        auto* files = find<QListWidget>(info.files);
        // The extension is taken as its four bytes, such as ".vl1", which gives "gala.vl1".
        const auto items = files->findItems("gala" + QString::fromUtf8(info.extension.data(), 4),
                                            Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << info.files;
        files->setCurrentItem(items.first());
    }

    fs::path root;
    FakePreview* preview = nullptr;
    std::unique_ptr<TTallyfoldForm> form;
    QStringList errors;
};

TEST_F(TallyfoldFormTest, OpensFramelessShapedOnTheVelmoraPage)
{
    EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
    // The window is 706 by 513 at (100, 100); its mask leaves out the corner pixels (0, 0) and
    // (705, 512) and keeps the centre (353, 256).
    EXPECT_EQ(form->geometry(), QRect(100, 100, 706, 513));
    EXPECT_FALSE(form->mask().contains(QPoint(0, 0)));
    EXPECT_FALSE(form->mask().contains(QPoint(705, 512)));
    EXPECT_TRUE(form->mask().contains(QPoint(353, 256)));
    EXPECT_EQ(find<QLabel>("VrLabel16")->text(), "SELECT PLAY LIST NEW POGRAMM");
    auto* pager = find<QTabWidget>("AdvSmoothTabPager1");
    ASSERT_EQ(pager->count(), 5);
    EXPECT_EQ(pager->tabText(pager->currentIndex()), "Velmora List");
    EXPECT_EQ(pager->tabText(4), "Finish");
    for (const ListPageInfo& info : kListPages) {
        find<QComboBox>(info.drive);
        find<QTreeView>(info.folder);
        find<QToolButton>(info.play);
        find<QToolButton>(info.stop);
        // Before any file is chosen, each page's preview list holds one row.
        EXPECT_EQ(find<QListWidget>(info.previewList)->count(), 1);
        // On the Finish page, which is not shown yet: hidden means hidden by us.
        EXPECT_FALSE(find<QLabel>(info.marker)->isHidden());
        EXPECT_EQ(find<QLabel>(info.marker)->text(), "NOT!!!");
    }
    EXPECT_FALSE(find<QCheckBox>("ElCheckBox1")->isChecked());
    EXPECT_TRUE(find<QLabel>("LMDLabel1")->isHidden());
    EXPECT_TRUE(find<QComboBox>("ComboBox3")->isHidden());
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(TallyfoldFormTest, ClickingThroughASaveMakesTheCurrentProgram)
{
    // A save is only accepted once each of the four list pages has a file chosen.
    for (ListPage p : {ListPage::Velmora, ListPage::Pl1, ListPage::Pl2, ListPage::Slots})
        chooseGala(p);
    auto* velmora = find<QListWidget>("LMDListBox4");
    ASSERT_EQ(velmora->count(), 2);
    EXPECT_EQ(velmora->item(1)->text(), "Finale");
    // The counter label shows the row count of the chosen Velmora list: two rows.
    EXPECT_EQ(find<QLabel>("VrLabel18")->text(), "2");
    EXPECT_EQ(find<QListWidget>("LMDListBox3")->item(0)->text(), "horn");

    velmora->setCurrentRow(1);
    find<QToolButton>("VrMediaButton7")->click();
    // Play hands the selected row's path field to the preview exactly as stored, then starts it.
    EXPECT_EQ(preview->calls, (std::vector<std::string>{"open /m/finale.mp3", "play"}));

    auto* pager = find<QTabWidget>("AdvSmoothTabPager1");
    pager->setCurrentIndex(4);
    // Turning to the Finish page stops the preview.
    EXPECT_EQ(preview->calls.back(), "stop");
    for (const ListPageInfo& info : kListPages) {
        // The form is never shown, so visibility is asked relative to the form; a page with a
        // chosen file hides its marker.
        EXPECT_FALSE(find<QLabel>(info.marker)->isVisibleTo(form.get())) << info.marker;
        EXPECT_EQ(find<QLabel>(info.chosen)->text(), "gala" + QString::fromUtf8(info.extension.data(), 4));
    }

    // Ticking the box makes the save also mark the new program current in vl2.ini.
    find<QCheckBox>("ElCheckBox1")->click();
    find<QLineEdit>("AdvEdit2")->setText(QString::fromUtf8("Gala \xC3\xA9t\xC3\xA9"));
    find<QPushButton>("AdvSmoothButton2")->click();

    auto* message = find<QLabel>("LMDLabel1");
    EXPECT_TRUE(message->isVisibleTo(form.get()));
    EXPECT_EQ(message->text(), "PROGRAMM SAVE OK!");
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_TRUE(fs::exists(root / "app" / "programm" / "Gala été.pvl"));
    RowList ini;
    ASSERT_TRUE(LoadList(ini, root / "app" / "vl2.ini"));
    // Only the currentprog row changes; posprog and usb keep what was read at start.
    EXPECT_EQ(ini, (RowList{"posprog;40;60", "currentprog;Gala été", "usb;0"}));
    // The program list holds what the programm folder held when the save checked the name, here
    // nothing.
    EXPECT_EQ(find<QComboBox>("ComboBox3")->count(), 0);

    find<QPushButton>("AdvSmoothButton2")->click();
    // The same name again is refused, and by then the list also holds the program just saved.
    EXPECT_EQ(message->text(), "ENTER OTHER NAME PROGRAMM!");
    EXPECT_EQ(find<QComboBox>("ComboBox3")->itemText(0), QString::fromUtf8("Gala \xC3\xA9t\xC3\xA9.pvl"));
}

TEST_F(TallyfoldFormTest, FileErrorsReachTheOperator)
{
    for (ListPage p : {ListPage::Velmora, ListPage::Pl1, ListPage::Pl2, ListPage::Slots})
        chooseGala(p);
    // Without the programm folder the save fails, and the failure reaches reportError instead of
    // the message label.
    fs::remove_all(root / "app" / "programm");
    find<QLineEdit>("AdvEdit2")->setText("show");
    find<QPushButton>("AdvSmoothButton2")->click();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains("does not exist")) << errors.first().toStdString();
    EXPECT_TRUE(find<QLabel>("LMDLabel1")->isHidden());

    // FakePreview's error text names the path handed to open, so the message shows the Lobby row's
    // file.
    preview->openSucceeds = false;
    find<QListWidget>("LMDListBox1")->setCurrentRow(0);
    find<QToolButton>("VrMediaButton2")->click();
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors.last(), "cannot open /m/lobby.mp3");
}

} // namespace
} // namespace vl::builder

int main(int argc, char** argv)
{
    // The platform must be set before QApplication is built, so the tests need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
