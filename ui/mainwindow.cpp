#include "ui/mainwindow.h"

#include "about/aboutwindow.h"
#include "platform/error.h"
#include "platform/os/keystate.h"
#include "platform/widgets/busy.h"
#include "platform/widgets/messagebox.h"
#include "platform/widgets/runtime.h"
#include "ui/picturepane.h"
#include "ui/textpane.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QScopeGuard>
#include <QSessionManager>
#include <QTimer>

namespace velkor::ui {

namespace {
// The Map menu lists Bulge before Bocage; each item is named by its map's key
// and sets that key's catalogue index.
struct MapItem
{
    const char* caption;
    const char* key;
};
constexpr MapItem mapItems[] = {
    {"Battleaxe", "battleaxe"},
    {"Berlin", "berlin"},
    {"Bulge", "bulge"},
    {"Bocage", "bocage"},
    {"El Alamein", "el_alamein"},
    {"Gazala", "gazala"},
    {"Guadalcanal", "guadalcanal"},
    {"Iwo Jima", "iwo_jima"},
    {"Kharkov", "kharkov"},
    {"Kursk", "kursk"},
    {"Market Garden", "market_garden"},
    {"Midway", "midway"},
    {"Omaha", "omaha"},
    {"Stalingrad", "stalingrad"},
    {"Tobruk", "tobruk"},
    {"Wake", "wake"},
};

constexpr bool everyItemIsAMap()
{
    for (const MapItem& item : mapItems) {
        if (core::mapIndexOf(item.key) < 0)
            return false;
    }
    return std::size(mapItems) == core::mapCount;
}
static_assert(everyItemIsAMap());
} // namespace

MainWindow::MainWindow(std::unique_ptr<os::KeyState> keys, const QString& unsavedFolder,
                       QWidget* parent)
    : QMainWindow(parent), m_keys(std::move(keys)),
      m_unsaved(unsavedFolder.isEmpty()
                    ? std::make_unique<platform::UnsavedNotesStore>()
                    : std::make_unique<platform::UnsavedNotesStore>(unsavedFolder))
{
    setObjectName(QStringLiteral("velkor"));
    // The title shows "Velkor*" while unsaved notes exist.
    setWindowTitle(QStringLiteral("Velkor[*]"));
    createPanes();
    createTimer();
    createMenus();
    createKeeping();
    // The menu bar belongs in the window, also on desktops with a global menu.
    menuBar()->setNativeMenuBar(false);
    // Qt would cap a new window at two thirds of the screen: set the client
    // size. The menu bar is as high as the window's layout makes it at this
    // width, which on Windows is a pixel more than its size hint.
    const int menuHeight = menuBar()->heightForWidth(clientSize.width());
    resize(clientSize.width(),
           clientSize.height() + (menuHeight > 0 ? menuHeight : menuBar()->sizeHint().height()));
    m_viewer.Load();
}

MainWindow::~MainWindow() = default;

void MainWindow::createPanes()
{
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);

    m_mapbox = new PicturePane(client);
    m_mapbox->setObjectName(QStringLiteral("mapbox"));
    m_mapbox->setGeometry(mapboxGeometry);

    m_stratBox = new TextPane(m_mapbox);
    m_stratBox->setObjectName(QStringLiteral("stratBox"));
    m_stratBox->setGeometry(stratBoxGeometry.translated(m_mapbox->contentsRect().topLeft()));
    // The pane is one pixel wider than the picture pane's inner area: its
    // right edge is clipped there, and the sunken border stays whole.
    m_stratBox->setMask(QRect(QPoint(0, 0), m_mapbox->contentsRect().size())
                            .intersected(QRect(QPoint(0, 0), stratBoxGeometry.size())));
    // The pane's design text, never seen: the load step hides the pane, and
    // every view that shows it puts the notes in first.
    m_stratBox->setText(QStringLiteral("Text1"));
}

void MainWindow::createTimer()
{
    // The window's design holds the timer in the picture pane, where it has
    // no form of its own; it goes with the pane, and so with the window.
    m_keytimer = new QTimer(m_mapbox);
    m_keytimer->setObjectName(QStringLiteral("keytimer"));
    m_keytimer->setInterval(1000);
    connect(m_keytimer, &QTimer::timeout, this, &MainWindow::keytimerTimer);
    m_keytimer->start();
}

void MainWindow::createKeeping()
{
    m_keepTimer = new QTimer(this);
    m_keepTimer->setObjectName(QStringLiteral("keepTimer"));
    m_keepTimer->setSingleShot(true);
    connect(m_keepTimer, &QTimer::timeout, this, [this] { m_viewer.keepShownNotes(); });
    connect(m_stratBox, &TextPane::edited, this, &MainWindow::stratBoxEdited);
    // However the program ends, unsaved edits are kept: a request to end it
    // (the runtime quits), an error, the display going away, the end of the
    // desktop session.
    m_keptAtTheEnd = platform::keepAtTheEnd(
        [this] {
            m_keepTimer->stop();
            return m_viewer.keepAll();
        },
        [store = m_unsaved.get()] { return store->finish(); });
    connect(qApp, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { m_viewer.keepAll(); });
}

QMenu* MainWindow::addMenu(QMenu* parent, const QString& caption, const QString& name)
{
    QMenu* menu = parent ? parent->addMenu(caption) : menuBar()->addMenu(caption);
    menu->setObjectName(name);
    menu->menuAction()->setObjectName(name);
    return menu;
}

QAction* MainWindow::addItem(QMenu* menu, const QString& caption, const QString& name)
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    return action;
}

void MainWindow::createMenus()
{
    QMenu* file = addMenu(nullptr, QStringLiteral("File"), QStringLiteral("file"));
    QAction* save = addItem(file, QStringLiteral("Save Changes"), QStringLiteral("save"));
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    save->setShortcutContext(Qt::WindowShortcut);
    connect(save, &QAction::triggered, this, &MainWindow::saveClick);

    QMenu* map = addMenu(nullptr, QStringLiteral("Map"), QStringLiteral("map"));
    for (const MapItem& item : mapItems) {
        QAction* action =
            addItem(map, QString::fromLatin1(item.caption), QString::fromLatin1(item.key));
        const auto index = static_cast<std::int16_t>(core::mapIndexOf(item.key));
        connect(action, &QAction::triggered, this, [this, index] { m_viewer.selectMap(index); });
    }

    QMenu* mods = addMenu(nullptr, QStringLiteral("Mods"), QStringLiteral("mods"));
    QAction* mapMode = addItem(mods, QStringLiteral("Map"), QStringLiteral("mapMode"));
    connect(mapMode, &QAction::triggered, this, &MainWindow::mapModeClick);
    QMenu* taktikMode = addMenu(mods, QStringLiteral("Tactics"), QStringLiteral("taktikMode"));
    QAction* allied = addItem(taktikMode, QStringLiteral("Allied"), QStringLiteral("allied"));
    connect(allied, &QAction::triggered, this,
            [this] { m_viewer.selectView(core::Viewer::AlliedView); });
    QAction* axis = addItem(taktikMode, QStringLiteral("Axis"), QStringLiteral("axis"));
    connect(axis, &QAction::triggered, this,
            [this] { m_viewer.selectView(core::Viewer::AxisView); });

    QMenu* help = addMenu(nullptr, QStringLiteral("Help"), QStringLiteral("help"));
    QAction* about = addItem(help, QStringLiteral("About"), QStringLiteral("about"));
    connect(about, &QAction::triggered, this, &MainWindow::aboutClick);
}

void MainWindow::keytimerTimer()
{
    // No refresh underneath a dialog of the program, nor while the window
    // is busy.
    if (QApplication::activeModalWidget() || m_busy)
        return;
    m_viewer.pollKeypad(*m_keys);
}

void MainWindow::saveClick()
{
    m_viewer.saveTactics();
}

void MainWindow::mapModeClick()
{
    m_viewer.ShowMap();
}

void MainWindow::aboutClick()
{
    about::aboutBox().Show();
}

void MainWindow::stratBoxEdited()
{
    m_viewer.notesEdited();
    // Kept once typing pauses, and while it goes on, at the latest a pause
    // after the first edit that is not kept yet.
    if (!m_keepTimer->isActive())
        m_firstUnkept.start();
    if (m_firstUnkept.elapsed() < keepPause)
        m_keepTimer->start(keepPause);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    m_keepTimer->stop();
    const QString problem = m_viewer.keepAll();
    if (!problem.isEmpty() && !m_closeUnkept) {
        m_closeUnkept = true;
        event->ignore();
        tell(platform::says(os::Words::CloseUnkept).arg(problem));
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::setMapPicture(const QImage& picture)
{
    m_mapbox->setPicture(picture);
}
void MainWindow::setMapPictureProblem(const QString& problem)
{
    m_mapbox->setProblem(problem);
}
void MainWindow::showMapbox()
{
    m_mapbox->show();
}
void MainWindow::showStratBox()
{
    m_stratBox->show();
}
void MainWindow::hideStratBox()
{
    m_stratBox->hide();
}
void MainWindow::setStratText(const QString& text)
{
    m_stratBox->setText(text);
}
void MainWindow::setStratPlaceholder(const QString& words)
{
    m_stratBox->setPlaceholderText(words);
}
QString MainWindow::stratText() const
{
    return m_stratBox->text();
}
bool MainWindow::stratModified() const
{
    return m_stratBox->document()->isModified();
}
void MainWindow::setStratUnmodified()
{
    m_stratBox->document()->setModified(false);
}
void MainWindow::setUnsavedMark(bool unsaved)
{
    setWindowModified(unsaved);
}
void MainWindow::setStratNotice(const QString& notice)
{
    m_stratBox->setNotice(notice);
}
void MainWindow::whileBusy(const std::function<void()>& work)
{
    // The notes cannot change meanwhile: edits due to be kept are handed on
    // to be kept now, so that they are kept also when the work never ends
    // and the program is ended without it.
    if (m_keepTimer->isActive()) {
        m_keepTimer->stop();
        m_viewer.keepShownNotes();
    }
    m_busy = true;
    const auto after = qScopeGuard([this] { m_busy = false; });
    platform::runWhileBusy(*this, work);
}
void MainWindow::tell(const QString& text)
{
    platform::messageBox(text);
}
bool MainWindow::ask(const QString& question)
{
    return platform::askYesNo(question);
}

} // namespace velkor::ui
