// The real dialog windows under the offscreen platform, driven through
// their widgets: tick files in the file list, press the buttons.

#include "player/dialogs/addtracks.h"
#include "player/dialogs/editprogram.h"
#include "player/view/dialogwindow.h"
#include "player/slots/slots.h"
#include "tests/audio/testaudio.h"
#include "tests/shell/playerfixture.h"

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QTreeView>

#include <gtest/gtest.h>

#include <filesystem>

namespace vl {
namespace {

namespace fs = std::filesystem;
using audio::test::kWav16;
using audio::test::sine;
using audio::test::writeAudio;

// Three mono 8 kHz WAVs of 2000, 61999 and 1000 ms. music has no trailing slash here, so every
// path is joined with "/".
class DialogWindowTest : public test::PlayerFixture {
protected:
    void SetUp() override
    {
        PlayerFixture::SetUp();
        music = appDir + "music";
        fs::create_directories(music);
        for (const auto& [name, ms] : {std::pair{"a.wav", 2000}, {"b.wav", 61999}, {"c.wav", 1000}})
            writeAudio(music + "/" + name, kWav16, 8000, 1, static_cast<std::size_t>(ms * 8),
                       sine(440, 0.3, 8000));
        start();
    }

    template <class T> T* find(QWidget& w, const char* name)
    {
        // A missing child is recorded as a failure, and the null pointer is still returned to the
        // caller.
        T* child = w.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    // A left click on a widget's centre, as the operator gives it.
    void click(QWidget* w)
    {
        // Press and release go to the widget's own centre. sendEvent delivers each event
        // synchronously, so the handlers have run when click returns.
        const QPointF at = QRectF(w->rect()).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }

    std::string music;
};

TEST_F(DialogWindowTest, TickedFilesInTheEditDialogGoToTheVelmoraList)
{
    EditProgramDialog dlg(*form);
    view::DialogWindow window(dlg);
    // The window takes its object name from the dialog's form and stays hidden until the form's
    // menu button opens it.
    EXPECT_EQ(window.objectName(), "TForm3");
    EXPECT_FALSE(window.isVisible());
    form->controls().button("AdvSmoothButton3").click();
    EXPECT_TRUE(window.isVisible());

    window.showFolder(QString::fromStdString(music));
    // The drive combo box must have at least one entry.
    EXPECT_EQ(find<QComboBox>(window, "DriveComboBoxEx1")->count() > 0, true);
    auto* files = find<QListWidget>(window, "CheckFileListBoxEx1");
    ASSERT_EQ(files->count(), 3);
    EXPECT_EQ(files->item(1)->text(), "b.wav");

    // Selecting a row shows its length and size.
    files->setCurrentRow(1);
    EXPECT_EQ(dlg.LMDLabel5.text(), "00:01:01");
    EXPECT_EQ(dlg.LMDLabel6.text(), "968 Kb");

    files->item(0)->setCheckState(Qt::Checked);
    files->item(1)->setCheckState(Qt::Checked);
    click(find<QWidget>(window, "AdvSmoothButton5")); // ADD TO VL
    ASSERT_EQ(form->LMDListBox4.count(), 3u);
    // "a;00:00:02;" is 11 characters, followed by the first 4 characters of the path, 15 in all.
    EXPECT_EQ(form->LMDListBox4.rows()[1].substr(0, 15), "a;00:00:02;" + music.substr(0, 4));
    // Field 16 of a Velmora row holds the whole seconds: 61999 ms gives 61.
    EXPECT_EQ(ReadField(form->LMDListBox4.rows()[2], 16), "61");
    // The ticks are cleared and the list shows it; the selection moved along.
    EXPECT_EQ(files->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(files->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(files->currentRow(), 1);

    // CHECK ALL ticks every row of the widget.
    click(find<QWidget>(window, "AdvSmoothButton2"));
    for (int i = 0; i < files->count(); ++i)
        EXPECT_EQ(files->item(i)->checkState(), Qt::Checked) << i;

    // TP lamps and CLOSE.
    files->setCurrentRow(2);
    // The slot list holds one row, so slot 2 is the next free one and is appended as row 2.
    click(find<QWidget>(window, "AdvSmoothButton16")); // TP2
    EXPECT_EQ(form->LMDListBox3.count(), 2u);
    click(find<QWidget>(window, "AdvSmoothButton8"));
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(form->Form3.visible());
    // Closing reloads the slots, so slot 2 now plays the c.wav that was selected when TP2 was
    // pressed.
    EXPECT_EQ(form->slots->FileTP[2], music + "/c.wav");
}

TEST_F(DialogWindowTest, AddTracksWindowAppendsToPl2AndFollowsItsWindowModel)
{
    AddTracksDialog dlg(*form);
    view::DialogWindow window(dlg);
    // The window opens where the form's Form2 record says, as a position set beforehand.
    form->Form2.moveTo(186, 200);
    form->controls().button("AdvSmoothButton5").click();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.pos(), QPoint(186, 200));

    window.showFolder(QString::fromStdString(music));
    auto* files = find<QListWidget>(window, "CheckFileListBoxEx1");
    ASSERT_EQ(files->count(), 3);
    files->item(2)->setCheckState(Qt::Checked);
    click(find<QWidget>(window, "AdvSmoothButton1")); // ADD TO PL2
    ASSERT_EQ(form->LMDListBox2.count(), 2u);
    // The PL2 row is name;time;path;seconds: c.wav's 1000 ms reads 00:00:01 and 1.
    EXPECT_EQ(form->LMDListBox2.rows()[1], "c;00:00:01;" + music + "/c.wav;1");
    EXPECT_EQ(files->item(2)->checkState(), Qt::Checked); // ticks stay here

    // The title strip drags the window; a close from the window manager hides it.
    auto* strip = find<QWidget>(window, "Image1");
    // A drag from (10, 10) to (60, 30) moves the form by (50, 20): 186 + 50 = 236 and 200 + 20 =
    // 220.
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(10, 10), strip->mapToGlobal(QPointF(10, 10)),
                     Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, QPointF(60, 30), strip->mapToGlobal(QPointF(60, 30)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(60, 30), strip->mapToGlobal(QPointF(60, 30)),
                   Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &down);
    QApplication::sendEvent(strip, &move);
    QApplication::sendEvent(strip, &up);
    EXPECT_EQ(form->Form2.left(), 236);
    EXPECT_EQ(form->Form2.top(), 220);
    // Releasing the button ends the drag state.
    EXPECT_FALSE(form->Form2.Draging);

    // " PLAYER ONLY TOP" takes the open dialog along, and back.
    form->AdvSmoothButton9Click();
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.isVisible());
    form->AdvSmoothButton9Click();
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.isVisible());

    // A close from outside hides the window and also marks Form2 hidden.
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(form->Form2.visible());
}

} // namespace
} // namespace vl

int main(int argc, char** argv)
{
    // The platform must be set before QApplication is built, because the platform plugin is chosen
    // during its construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
