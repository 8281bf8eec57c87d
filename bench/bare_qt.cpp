// The least a Qt Widgets program does to show a picture: a label with the
// GIF, nothing else. Its start-up and memory are the part of Velkor's that
// comes with the toolkit.
#include <QApplication>
#include <QLabel>
#include <QPixmap>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QLabel label;
    label.setPixmap(QPixmap(QString::fromLocal8Bit(argv[1])));
    label.show();
    return app.exec();
}
