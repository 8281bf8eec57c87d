// The least a Qt Widgets program does to show Velkor's window: a main window
// of the same size with the same four menus (File, Map with the sixteen maps,
// Mods with Tactics, Help) in its own menu bar, and the GIF in a sunken frame
// where Velkor's picture pane is; no notes pane, no key source, no icon, and
// nothing the menus do. Its start-up and memory are the floor of Velkor's:
// what the toolkit costs for this window.
#include "core/catalogue.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>

namespace {

// "market_garden" as "Market Garden".
QString caption(const char* key)
{
    QString text = QString::fromLatin1(key).replace(QLatin1Char('_'), QLatin1Char(' '));
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i == 0 || text.at(i - 1) == QLatin1Char(' '))
            text[i] = text.at(i).toUpper();
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    using velkor::ui::MainWindow;

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Velkor"));
    auto* client = new QWidget(&window);
    window.setCentralWidget(client);
    auto* picture = new QLabel(client);
    picture->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    picture->setLineWidth(2);
    picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    picture->setGeometry(MainWindow::mapboxGeometry);
    picture->setPixmap(QPixmap(QString::fromLocal8Bit(argv[1])));

    QMenuBar* bar = window.menuBar();
    QMenu* file = bar->addMenu(QStringLiteral("File"));
    file->addAction(QStringLiteral("Save Changes"))
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    QMenu* map = bar->addMenu(QStringLiteral("Map"));
    for (const char* key : velkor::core::mapKeys)
        map->addAction(caption(key));
    QMenu* mods = bar->addMenu(QStringLiteral("Mods"));
    mods->addAction(QStringLiteral("Map"));
    QMenu* tactics = mods->addMenu(QStringLiteral("Tactics"));
    tactics->addAction(QStringLiteral("Allied"));
    tactics->addAction(QStringLiteral("Axis"));
    bar->addMenu(QStringLiteral("Help"))->addAction(QStringLiteral("About"));
    bar->setNativeMenuBar(false);

    const int menuHeight = bar->heightForWidth(MainWindow::clientSize.width());
    window.resize(MainWindow::clientSize.width(),
                  MainWindow::clientSize.height() +
                      (menuHeight > 0 ? menuHeight : bar->sizeHint().height()));
    window.show();
    return app.exec();
}
