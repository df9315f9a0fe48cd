#include "builder/tallyfoldform.h"
#include "common/listfile.h"

#include <QApplication>
#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    vl::IgnoreWriteSignals();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tallyfold"));
    // Every file is found from the folder the program stands in, relative
    // rows (those of a portable copy) too.
    const std::string appDir = QCoreApplication::applicationDirPath().toStdString() + "/";
    if (::chdir(appDir.c_str()) != 0)
        std::perror(appDir.c_str());
    vl::builder::TTallyfoldForm form(appDir);
    form.show();
    return app.exec();
}
