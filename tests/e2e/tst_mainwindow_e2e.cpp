// The real velkor binary in a private X server, driven through XTEST like a
// user at a keyboard, its screen checked by pixel.

#include "tests/support/processrunner.h"
#include "tests/support/xsession.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <optional>

using namespace velkor::testsupport;

namespace {

constexpr int clientHeight = 618; // below the menu bar
constexpr QSize innerSize{512, 620};

// Points of the picture, all inside the part of the inner area that the
// initial window shows (its lowest rows lie below the client area).
constexpr std::array<QPoint, 6> probes{QPoint{0, 0},     QPoint{511, 0},   QPoint{0, 615},
                                       QPoint{511, 615}, QPoint{256, 310}, QPoint{131, 77}};

// A session bus of the test's own on which the test holds the name of the
// global menu registrar, as a desktop with one menu bar at the top of the
// screen (Unity, KDE's global menu) does: there Qt moves a window's menus
// into that bar, out of the window.
class GlobalMenuDesktop
{
public:
    GlobalMenuDesktop()
    {
        if (!m_folder.isValid()) {
            m_error = QStringLiteral("no folder for the bus");
            return;
        }
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1"),
                        QStringLiteral("--address=unix:dir=") + m_folder.path()});
        while (m_daemon.state() != QProcess::NotRunning && !m_daemon.canReadLine())
            m_daemon.waitForReadyRead(10000);
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        if (m_address.isEmpty()) {
            m_error = QStringLiteral("dbus-daemon gave no address: ") +
                      QString::fromLocal8Bit(m_daemon.readAllStandardError());
            return;
        }
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, connectionName);
        if (!bus.registerService(QStringLiteral("com.canonical.AppMenu.Registrar")))
            m_error =
                QStringLiteral("the registrar's name was not given: ") + bus.lastError().message();
    }
    ~GlobalMenuDesktop()
    {
        QDBusConnection::disconnectFromBus(connectionName);
        endProcess(m_daemon);
    }
    GlobalMenuDesktop(const GlobalMenuDesktop&) = delete;
    GlobalMenuDesktop& operator=(const GlobalMenuDesktop&) = delete;

    // Empty when the bus runs and the name is held.
    const QString& error() const { return m_error; }
    const QString& address() const { return m_address; }

private:
    static inline const QString connectionName = QStringLiteral("global menu registrar");
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
    QString m_error;
};

} // namespace

class MainWindowE2E : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<XServer> m_x;

    bool showsPicture(const Program& velkor, const QImage& picture) const
    {
        const QImage screen = m_x->screenshot();
        const QPoint origin = velkor.paneOrigin();
        for (const QPoint& p : probes)
            if (screen.pixel(origin + p) != picture.pixel(p))
                return false;
        return true;
    }

    // The share of the visible inner area that has its most common colour.
    static double plainShare(const QImage& screen, const QPoint& origin)
    {
        QHash<QRgb, int> counts;
        int total = 0;
        for (int y = 0; y < innerSize.height() - 4; y += 2)
            for (int x = 0; x < innerSize.width(); x += 2, ++total)
                ++counts[screen.pixel(origin + QPoint(x, y))];
        int most = 0;
        for (const int count : std::as_const(counts))
            most = std::max(most, count);
        return double(most) / total;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_x = std::make_unique<XServer>();
        QVERIFY2(m_x->isRunning(), qPrintable(m_x->error()));
    }

    void cleanupTestCase() { m_x.reset(); }

    void firstMapPictureAtInnerTopLeft()
    {
        DataFolder folder;
        QVERIFY(folder.isValid());
        const QImage picture(QDir(demoDir()).filePath(QStringLiteral("battleaxe.gif")));
        QCOMPARE(picture.size(), innerSize);

        Program velkor(*m_x, folder.path());
        QVERIFY2(velkor.start(), qPrintable(velkor.error()));
        const QRect window = velkor.geometry();
        QCOMPARE(window.width(), 519);
        QVERIFY2(window.height() > clientHeight + 10 && window.height() < clientHeight + 60,
                 qPrintable(QStringLiteral("window height %1").arg(window.height())));

        QTRY_VERIFY_WITH_TIMEOUT(showsPicture(velkor, picture), 10000);
        // The border is not part of the picture: the pane did not scale it or
        // shift it into the frame.
        const QImage screen = m_x->screenshot();
        const QPoint origin = velkor.paneOrigin();
        QVERIFY(screen.pixel(origin - QPoint(1, 1)) != picture.pixel(0, 0) ||
                screen.pixel(origin - QPoint(2, 2)) != picture.pixel(0, 0));
    }

    void unloadablePictureKeepsRunning_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("present");

        QFile gif(QDir(demoDir()).filePath(QStringLiteral("battleaxe.gif")));
        QVERIFY(gif.open(QIODevice::ReadOnly));
        const QByteArray whole = gif.readAll();

        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("truncated") << whole.left(whole.size() / 3) << true;
        QTest::newRow("text file") << QByteArray("Hold the ridge.\r\nFlank at dawn.\r\n") << true;
    }

    void unloadablePictureKeepsRunning()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, present);

        DataFolder folder;
        QVERIFY(folder.isValid());
        const QString name = QStringLiteral("battleaxe.gif");
        QVERIFY(folder.remove(name));
        if (present)
            folder.write(name, content);

        Program velkor(*m_x, folder.path());
        QVERIFY2(velkor.start(), qPrintable(velkor.error()));
        // No picture, stale or partial: once painted, the pane is plain but
        // for the line that says why, drawn near its top-left corner; and the
        // program is still running after painting it.
        const auto paintedPlainWithLine = [&] {
            const QImage screen = m_x->screenshot();
            const QPoint origin = velkor.paneOrigin();
            if (plainShare(screen, origin) <= 0.95)
                return false;
            const QRgb plain = screen.pixel(origin + QPoint(500, 600));
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 300; ++x)
                    if (screen.pixel(origin + QPoint(x, y)) != plain)
                        return true;
            return false;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(
            paintedPlainWithLine(),
            qPrintable(QStringLiteral("plain share %1")
                           .arg(plainShare(m_x->screenshot(), velkor.paneOrigin()))),
            10000);
        QVERIFY2(velkor.isRunning(), velkor.output().constData());
    }

    void typedNotesAreSaved_data()
    {
        QTest::addColumn<bool>("globalMenu");
        QTest::newRow("a desktop without a global menu bar") << false;
        // The menus stay in the window, where the keyboard reaches them
        // while the picture keeps its place below them.
        QTest::newRow("a desktop with a global menu bar") << true;
    }

    void typedNotesAreSaved()
    {
        QFETCH(bool, globalMenu);
        std::optional<GlobalMenuDesktop> desktop;
        if (globalMenu) {
            desktop.emplace();
            QVERIFY2(desktop->error().isEmpty(), qPrintable(desktop->error()));
        }
        DataFolder folder;
        QVERIFY(folder.isValid());
        const QString notes = QStringLiteral("axis_battleaxe.txt");
        folder.write(notes, "Hold the ridge.\r\n");
        const QImage picture(QDir(demoDir()).filePath(QStringLiteral("battleaxe.gif")));

        Program velkor(*m_x, folder.path());
        if (desktop)
            velkor.setEnvironmentValue(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                                       desktop->address());
        QVERIFY2(velkor.start(), qPrintable(velkor.error()));
        QTRY_VERIFY_WITH_TIMEOUT(showsPicture(velkor, picture), 10000);

        // Mods > Tactics > Axis from the keyboard: Alt reaches the menu bar
        // (the captions have no access keys), then the arrows.
        QVERIFY(velkor.key(QStringLiteral("alt")));
        QVERIFY(velkor.key(QStringLiteral("Right Right Down Down Right Down Return")));
        QTRY_VERIFY_WITH_TIMEOUT(!showsPicture(velkor, picture), 5000);

        // Into the text pane, after the notes' empty last line.
        const QRect window = velkor.geometry();
        QVERIFY(velkor.click(QPoint(250, window.height() - clientHeight + 300)));
        QVERIFY(velkor.key(QStringLiteral("ctrl+End")));
        QVERIFY(velkor.type(QStringLiteral("Flank at dawn, 2 tanks.")));
        QVERIFY(velkor.key(QStringLiteral("ctrl+s")));
        QTRY_COMPARE_WITH_TIMEOUT(
            folder.read(notes), QByteArray("Hold the ridge.\r\nFlank at dawn, 2 tanks.\r\n"), 5000);
        QVERIFY(velkor.isRunning());
    }

    void noDisplaySaysSo_data()
    {
        QTest::addColumn<bool>("named");
        QTest::newRow("no display named") << false;
        QTest::newRow("a display where no server runs") << true;
    }

    // Without a display, or with one where no X server answers, Velkor says
    // so in one line and ends, instead of the toolkit's abort.
    void noDisplaySaysSo()
    {
        QFETCH(bool, named);
        DataFolder folder;
        QVERIFY(folder.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        QByteArray said = "velkor: no display to open its window on: set DISPLAY (X11) or "
                          "WAYLAND_DISPLAY (Wayland)\n";
        if (named) {
            // A display far above those test servers take, with no server's
            // socket or lock.
            int number = 4200;
            while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) ||
                   QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
                ++number;
            const QByteArray display = ':' + QByteArray::number(number);
            env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
            said = "velkor: cannot open the X11 display \"" + display +
                   "\": no X server answers there\n";
        }
        const RunResult run = runProcess(velkorBinary(), {}, env, 20000);
        QVERIFY2(run.finished, run.err.constData());
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, said);
    }

    void saveInMapViewOnlyTells()
    {
        DataFolder folder;
        QVERIFY(folder.isValid());
        const QStringList before = QDir(folder.path()).entryList(QDir::Files);

        Program velkor(*m_x, folder.path());
        QVERIFY2(velkor.start(), qPrintable(velkor.error()));
        QVERIFY(velkor.key(QStringLiteral("ctrl+s")));

        // The message box has the application's title as its caption.
        const QString caption = QStringLiteral("velkor");
        QTRY_VERIFY_WITH_TIMEOUT(!m_x->visibleWindows(caption).isEmpty(), 5000);
        QVERIFY(m_x->xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                              m_x->visibleWindows(caption).first()})
                    .ok());
        QVERIFY(velkor.key(QStringLiteral("Return")));
        QTRY_VERIFY_WITH_TIMEOUT(m_x->visibleWindows(caption).isEmpty(), 5000);
        QVERIFY(velkor.isRunning());
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), before);
    }
};

QTEST_GUILESS_MAIN(MainWindowE2E)
#include "tst_mainwindow_e2e.moc"
