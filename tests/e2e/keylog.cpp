// Another application's window for the end-to-end tests: logs, one line
// each, to the file given, "focus in", "focus out" and every key it is given,
// "press TEXT" ("press TEXT repeat" for the keyboard's own repeats).
//
//   keylog LOG [TITLE]
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QWidget>
#include <cstdio>

namespace {

class Logger : public QWidget {
public:
    explicit Logger(QFile* log) : m_log(log) { setFocusPolicy(Qt::StrongFocus); }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        QString name = e->text().trimmed();
        if (name.isEmpty() || !name.at(0).isPrint())
            name = QKeySequence(e->key()).toString();
        write("press " + name + (e->isAutoRepeat() ? " repeat" : ""));
    }
    void focusInEvent(QFocusEvent*) override { write("focus in"); }
    void focusOutEvent(QFocusEvent*) override { write("focus out"); }

private:
    void write(const QString& line)
    {
        m_log->write((line + '\n').toUtf8());
        m_log->flush();
    }
    QFile* m_log;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: keylog LOG [TITLE]\n");
        return 2;
    }
    QFile log(QString::fromLocal8Bit(argv[1]));
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append)) {
        std::fprintf(stderr, "keylog: cannot write %s\n", argv[1]);
        return 1;
    }
    Logger w(&log);
    w.setWindowTitle(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("keylog"));
    w.resize(300, 200);
    w.show();
    return app.exec();
}
