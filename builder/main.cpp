#include "builder/tallyfoldform.h"
#include "common/listfile.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    vl::IgnoreWriteSignals();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tallyfold"));
    // The launcher's id: a dock on Wayland matches the window to it by this.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.velmora.Tallyfold"));
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128})
        icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    // Every file is found from the folder the program stands in, relative
    // rows (those of a portable copy) too.
    const std::string appDir = QCoreApplication::applicationDirPath().toStdString() + "/";
    if (::chdir(appDir.c_str()) != 0)
        std::perror(appDir.c_str());
    vl::builder::TTallyfoldForm form(appDir);
    form.show();
    return app.exec();
}
