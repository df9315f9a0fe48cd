#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Velmora");
    QWidget w;
    w.setWindowTitle("Velmora");
    w.setFixedSize(1000, 800);
    w.show();
    return app.exec();
}
