#include "builder/tallyfoldform.h"
#include "common/listfile.h"

#include <QApplication>

int main(int argc, char** argv)
{
    vl::IgnoreWriteSignals();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tallyfold"));
    // Every file is found from the folder the program stands in.
    vl::builder::TTallyfoldForm form(QCoreApplication::applicationDirPath().toStdString() + "/");
    form.show();
    return app.exec();
}
