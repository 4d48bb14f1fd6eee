#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vorel"));
    QMainWindow window;
    window.setMinimumSize(900, 560);
    window.setWindowTitle(QStringLiteral("Vorel"));
    window.show();
    return app.exec();
}
