// velkor.exe under Wine in a private X server, driven through XTEST like a
// user at a keyboard, its screen checked by pixel: the Windows build as a
// player starts it, from a folder of maps and from the unpacked download.
//
// The Windows test tree runs it and says where everything is:
// VELKOR_WINDOWS_EXE (the program), VELKOR_SYSINFO_TOOL (a stand-in for the
// system information tool), VELKOR_WINDOWS_ZIP (the download), VELKOR_WINE_RUN
// (scripts/wine-run) and WINEPREFIX (a Wine prefix of this test's own).

#include "tests/support/xsession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTest>

#include <array>

using namespace velkor::testsupport;

namespace {

QString given(const char* name)
{
    return qEnvironmentVariable(name);
}
constexpr QSize clientSize{519, 618}; // below the menu bar
constexpr int frame = 2;              // the picture pane's sunken border

constexpr std::array<QPoint, 5> probes{QPoint{0, 0}, QPoint{511, 0}, QPoint{0, 400},
                                       QPoint{256, 310}, QPoint{131, 77}};

QImage demoPicture(const QString& key)
{
    return QImage(demoDir() + QLatin1Char('/') + key + QStringLiteral(".gif"))
        .convertToFormat(QImage::Format_RGB32);
}

// Runs a Windows program (or Wine's own tools) in the Windows build's prefix.
RunResult wine(const XServer& x, const QStringList& args)
{
    QStringList all{QStringLiteral("WINEPREFIX=") + given("WINEPREFIX"), given("VELKOR_WINE_RUN")};
    all += args;
    return x.run(QStringLiteral("env"), all, 60000);
}

} // namespace

class WindowsE2E : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<XServer> m_x;
    QString m_launcher;

    // Starts velkor.exe (or the one given) in folder, through a small script
    // that Program can run.
    std::unique_ptr<Program> start(const QString& folder, const QString& exe)
    {
        auto velkor = std::make_unique<Program>(*m_x, folder, m_launcher);
        velkor->setEnvironmentValue(QStringLiteral("VELKOR_EXE"), exe);
        velkor->setEnvironmentValue(QStringLiteral("WINEPREFIX"), given("WINEPREFIX"));
        if (!velkor->start(QStringLiteral("Velkor"), 60000)) {
            qWarning("%s", qPrintable(velkor->error()));
            return nullptr;
        }
        return velkor;
    }

    // The top-left of the picture on the screen, searched for near the
    // window's top-left; null when the picture is not there.
    QPoint findPicture(const Program& velkor, const QImage& picture) const
    {
        const QImage screen = m_x->screenshot();
        const QRect window = velkor.geometry();
        for (int y = window.top(); y < window.top() + 80; ++y) {
            for (int x = window.left(); x < window.left() + 20; ++x) {
                bool all = true;
                for (const QPoint& p : probes)
                    all = all && screen.pixel(QPoint(x, y) + p) == picture.pixel(p);
                if (all)
                    return {x, y};
            }
        }
        return {};
    }

private Q_SLOTS:
    void initTestCase()
    {
        for (const char* name : {"VELKOR_WINDOWS_EXE", "VELKOR_SYSINFO_TOOL", "VELKOR_WINDOWS_ZIP",
                                 "VELKOR_WINE_RUN", "WINEPREFIX"})
            QVERIFY2(!given(name).isEmpty(), name);
        m_x = std::make_unique<XServer>();
        QVERIFY2(m_x->isRunning(), qPrintable(m_x->error()));
        // Wine, like Windows, counts a held key's repeats as new presses.
        QVERIFY(
            m_x->run(QStringLiteral("xset"), {QStringLiteral("r"), QStringLiteral("off")}).ok());
        m_launcher = QDir::temp()
                         .filePath(QStringLiteral("velkor-wine-%1.sh"))
                         .arg(QCoreApplication::applicationPid());
        writeFile(m_launcher, "#!/bin/sh\nVELKOR_WINE_DISPLAY=1 exec \"" +
                                  given("VELKOR_WINE_RUN").toUtf8() + "\" \"$VELKOR_EXE\"\n");
        QVERIFY(QFile::setPermissions(m_launcher,
                                      QFile::permissions(m_launcher) | QFileDevice::ExeOwner));
        QVERIFY(wine(*m_x, {QStringLiteral("--start")}).ok());
    }

    void cleanupTestCase()
    {
        wine(*m_x, {QStringLiteral("--stop")});
        QFile::remove(m_launcher);
        m_x.reset();
    }

    // The window, its first map by pixel, a menu by keyboard, keypad + held
    // across a tick, typed notes saved with Ctrl+S.
    void playerSession()
    {
        DataFolder folder;
        QVERIFY(folder.isValid());
        const auto velkor = start(folder.path(), given("VELKOR_WINDOWS_EXE"));
        QVERIFY(velkor);

        QPoint picture;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(picture = findPicture(*velkor, demoPicture(QStringLiteral("battleaxe")))).isNull(),
            20000);
        const QRect window = velkor->geometry();
        const int menuBar = picture.y() - frame - window.top();
        QVERIFY2(menuBar > 10 && menuBar < 60, qPrintable(QString::number(menuBar)));
        QCOMPARE(picture.x() - frame, window.left());
        QCOMPARE(window.size(), QSize(clientSize.width(), clientSize.height() + menuBar));

        // Map > Berlin from the keyboard: Alt, right to Map, down to Berlin.
        QVERIFY(velkor->key(QStringLiteral("alt")));
        QVERIFY(velkor->key(QStringLiteral("Right Down Down Return")));
        QTRY_VERIFY_WITH_TIMEOUT(
            !findPicture(*velkor, demoPicture(QStringLiteral("berlin"))).isNull(), 10000);

        // Keypad + held until the next tick takes it: Berlin to Bocage.
        QVERIFY(velkor->focus());
        QVERIFY(m_x->xdotool({QStringLiteral("keydown"), QStringLiteral("KP_Add")}).ok());
        QTRY_VERIFY_WITH_TIMEOUT(
            !findPicture(*velkor, demoPicture(QStringLiteral("bocage"))).isNull(), 10000);
        QVERIFY(m_x->xdotool({QStringLiteral("keyup"), QStringLiteral("KP_Add")}).ok());

        // Mods > Tactics > Axis, a line typed at the end, Ctrl+S.
        const QByteArray old = folder.read(QStringLiteral("axis_bocage.txt"));
        QVERIFY(old.endsWith("\r\n"));
        QVERIFY(velkor->key(QStringLiteral("alt")));
        QVERIFY(velkor->key(QStringLiteral("Right Right Down Down Right Down Return")));
        // The notes cover the picture.
        QTRY_VERIFY_WITH_TIMEOUT(
            findPicture(*velkor, demoPicture(QStringLiteral("bocage"))).isNull(), 10000);
        // Into the notes, as a player clicks into them.
        QVERIFY(velkor->click(QPoint(200, menuBar + 200)));
        QVERIFY(velkor->key(QStringLiteral("ctrl+End")));
        QVERIFY(velkor->type(QStringLiteral("Hold the hedges")));
        QVERIFY(velkor->key(QStringLiteral("Return")));
        QVERIFY(velkor->type(QStringLiteral("Go")));
        QVERIFY(velkor->key(QStringLiteral("ctrl+s")));
        QTRY_COMPARE_WITH_TIMEOUT(folder.read(QStringLiteral("axis_bocage.txt")),
                                  old + "Hold the hedges\r\nGo\r\n", 10000);
    }

    // Help > About, then System Info: without the registry value it says
    // the tool is unavailable; with it, it starts the tool.
    void aboutAndSystemInfo()
    {
        const QString key = QStringLiteral("HKLM\\SOFTWARE\\Microsoft\\Shared Tools\\MSINFO");
        // The key as a fresh prefix has it: there, without its PATH value.
        wine(*m_x, {QStringLiteral("reg"), QStringLiteral("add"), key, QStringLiteral("/f")});
        wine(*m_x, {QStringLiteral("reg"), QStringLiteral("delete"), key, QStringLiteral("/v"),
                    QStringLiteral("PATH"), QStringLiteral("/f")});
        DataFolder folder;
        QVERIFY(folder.isValid());
        const auto velkor = start(folder.path(), given("VELKOR_WINDOWS_EXE"));
        QVERIFY(velkor);
        QVERIFY(velkor->key(QStringLiteral("alt")));
        QVERIFY(velkor->key(QStringLiteral("Left Down Return")));
        QTRY_COMPARE_WITH_TIMEOUT(m_x->visibleWindows(QStringLiteral("About velkor")).size(), 1,
                                  20000);

        QVERIFY(velkor->key(QStringLiteral("alt+s")));
        QTRY_COMPARE_WITH_TIMEOUT(m_x->visibleWindows(QStringLiteral("velkor")).size(), 1, 20000);
        QVERIFY(velkor->key(QStringLiteral("Return")));
        QTRY_VERIFY_WITH_TIMEOUT(m_x->visibleWindows(QStringLiteral("velkor")).isEmpty(), 20000);

        // The tool, in a folder of its own, named in the registry.
        TempFolder tool;
        QVERIFY(
            QFile::copy(given("VELKOR_SYSINFO_TOOL"), tool.filePath(QStringLiteral("tool.exe"))));
        const RunResult path = wine(*m_x, {QStringLiteral("winepath"), QStringLiteral("-w"),
                                           tool.filePath(QStringLiteral("tool.exe"))});
        QVERIFY(path.ok());
        QVERIFY(wine(*m_x, {QStringLiteral("reg"), QStringLiteral("add"), key, QStringLiteral("/v"),
                            QStringLiteral("PATH"), QStringLiteral("/d"),
                            QString::fromLocal8Bit(path.out).trimmed(), QStringLiteral("/f")})
                    .ok());
        QVERIFY(velkor->key(QStringLiteral("alt+s")));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(tool.filePath(QStringLiteral("started.txt"))),
                                 30000);
        wine(*m_x, {QStringLiteral("reg"), QStringLiteral("delete"), key, QStringLiteral("/v"),
                    QStringLiteral("PATH"), QStringLiteral("/f")});
    }

    // The download: unpacked into an empty folder and started from there, it
    // shows the demo maps that came with it.
    void unpackedDownload()
    {
        const QFileInfo zip(given("VELKOR_WINDOWS_ZIP"));
        QVERIFY2(zip.isFile(), qPrintable(zip.filePath()));
        TempFolder unpacked;
        QVERIFY(m_x->run(QStringLiteral("unzip"), {QStringLiteral("-q"), zip.filePath(),
                                                   QStringLiteral("-d"), unpacked.path()})
                    .ok());
        const QString top = unpacked.filePath(zip.completeBaseName());
        QVERIFY(QFile::exists(top + QStringLiteral("/velkor.exe")));
        QVERIFY(QFile::exists(top + QStringLiteral("/README.txt")));
        const auto velkor = start(top, top + QStringLiteral("/velkor.exe"));
        QVERIFY(velkor);
        QTRY_VERIFY_WITH_TIMEOUT(
            !findPicture(*velkor, demoPicture(QStringLiteral("battleaxe"))).isNull(), 20000);
    }
};

QTEST_MAIN(WindowsE2E)
#include "tst_windows_e2e.moc"
