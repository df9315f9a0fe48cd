#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle("Tallyfold");
    w.setFixedSize(706, 513);
    w.show();
    return app.exec();
}
