// The Windows installer as a player meets it, under Wine: each case installs
// into a fresh Wine prefix of its own (its own home folder, which a fresh
// prefix's Documents folder is), then looks at what Windows shows: the
// program folder, the Start menu shortcut as its Properties show it, the
// "Apps & features" entry in the registry, and Documents\Velkor; Velkor
// started from the shortcut is checked by pixel in a private X server and
// driven through XTEST.
//
// The Windows test tree runs it and says where everything is:
// VELKOR_WINDOWS_SETUP (the installer), VELKOR_WINDOWS_ZIP (the zip, whose
// velkor.exe the installer must install), VELKOR_SHELL_TOOL (reads shortcuts,
// the user's folders and a program's version record and icon through the
// Windows shell), VELKOR_WINE_RUN (scripts/wine-run), VELKOR_VERSION (the
// project's version), VELKOR_SCRATCH (where the cases' prefixes go),
// VELKOR_UNINSTALL_KEY (the uninstall entry's key under HKEY_CURRENT_USER) and
// the exit codes of a silent run that changes nothing:
// VELKOR_SETUP_EXIT_RUNNING (Velkor runs from the program folder) and
// VELKOR_SETUP_EXIT_FOLDER (the folder holds files and is not Velkor's).

#include "tests/support/gif.h"
#include "tests/support/xsession.h"

#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using namespace velkor::testsupport;

namespace {

QString given(const char* name)
{
    return qEnvironmentVariable(name);
}

int givenNumber(const char* name)
{
    bool isNumber = false;
    const int number = given(name).toInt(&isNumber);
    return isNumber ? number : -1;
}

// The files the installer puts into the program folder, besides licences\.
const QStringList programFiles{QStringLiteral("velkor.exe"), QStringLiteral("README.txt"),
                               QStringLiteral("Uninstall.exe")};
constexpr int clientHeight = 618; // Velkor's client area below the menu bar
constexpr int frame = 2;          // the picture pane's sunken border
constexpr QRgb playersColour = 0xff2f8f4f;

// The windows of the installer: its pages, and each message box it shows.
const QString setupWindowPattern = QStringLiteral("^Velkor Setup");

// Every file of a folder and its subfolders, by relative path, with its bytes.
using Snapshot = QMap<QString, QByteArray>;
Snapshot snapshot(const QString& folder)
{
    Snapshot files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), readFile(path));
    }
    return files;
}

Snapshot demoFiles()
{
    return snapshot(demoDir());
}

} // namespace

class WindowsInstallerE2E : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<XServer> m_x;
    // The case's own Wine prefix and home folder, and the user's folders
    // there as Windows names them.
    std::unique_ptr<QTemporaryDir> m_scratch;
    QString m_prefix;
    QString m_home;
    QString m_documents;
    QString m_localAppData;
    QString m_programs;

    // Runs a Windows program (or Wine's own tools) in the case's prefix, on
    // the test's X server: every program of a Wine session shares one
    // desktop, made by the first that needs one, so an installer run without
    // a display would leave Velkor, started right after it, a desktop that
    // shows nothing.
    RunResult wine(const QStringList& args, int timeoutMs = 60000) const
    {
        // Wine puts Documents where the user's XDG folders say; without them,
        // at the home folder. The platform this test runs Qt on is not
        // velkor.exe's.
        QStringList all{QStringLiteral("-u"),
                        QStringLiteral("XDG_CONFIG_HOME"),
                        QStringLiteral("-u"),
                        QStringLiteral("QT_QPA_PLATFORM"),
                        QStringLiteral("WINEPREFIX=") + m_prefix,
                        QStringLiteral("HOME=") + m_home,
                        QStringLiteral("VELKOR_WINE_DISPLAY=1")};
        all += given("VELKOR_WINE_RUN");
        all += args;
        return m_x->run(QStringLiteral("env"), all, timeoutMs);
    }

    QString windowsPath(const QString& unixPath) const
    {
        const RunResult path = wine({QStringLiteral("winepath"), QStringLiteral("-w"), unixPath});
        return path.ok() ? QString::fromUtf8(path.out).trimmed() : QString();
    }

    QString unixPath(const QString& windowsPath) const
    {
        const RunResult path =
            wine({QStringLiteral("winepath"), QStringLiteral("-u"), windowsPath});
        return path.ok() ? QString::fromUtf8(path.out).trimmed() : QString();
    }

    // The "name=value" lines of the shell tool.
    QMap<QString, QString> shell(const QStringList& args) const
    {
        QMap<QString, QString> values;
        const RunResult result = wine(QStringList{given("VELKOR_SHELL_TOOL")} + args);
        if (!result.ok())
            return values;
        for (const QString& line : QString::fromUtf8(result.out).split(QLatin1Char('\n'))) {
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            if (equals > 0)
                values.insert(line.left(equals), line.mid(equals + 1).trimmed());
        }
        return values;
    }

    // The uninstall entry's values as reg shows them; none when there is no
    // entry.
    std::optional<QMap<QString, QString>> uninstallEntry() const
    {
        const RunResult result = wine({QStringLiteral("reg"), QStringLiteral("query"),
                                       QStringLiteral("HKCU\\") + given("VELKOR_UNINSTALL_KEY")});
        if (!result.finished || result.exitCode == 1)
            return std::nullopt;
        QMap<QString, QString> values;
        static const QRegularExpression line(QStringLiteral("^\\s+(\\S+)\\s+REG_\\w+\\s+(.*)$"),
                                             QRegularExpression::MultilineOption);
        for (auto it = line.globalMatch(QString::fromUtf8(result.out).remove(QLatin1Char('\r')));
             it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            values.insert(match.captured(1), match.captured(2));
        }
        return values;
    }

    // Runs the installer silently, into the folder given or the default one.
    RunResult setup(const QString& folder = QString()) const
    {
        QStringList args{given("VELKOR_WINDOWS_SETUP"), QStringLiteral("/S")};
        // /D= comes last and unquoted, spaces and all, as a player types it:
        // Wine joins the arguments with spaces but quotes one that has any.
        if (!folder.isEmpty())
            args += QString(QStringLiteral("/D=") + folder).split(QLatin1Char(' '));
        return wine(args, 120000);
    }
    bool install(const QString& folder = QString()) const { return setup(folder).ok(); }

    // Runs the uninstaller of the program folder silently and waits for it:
    // with _?= it runs where it is instead of from a copy of itself (and so
    // stays there).
    RunResult uninstall(const QString& folder) const
    {
        return wine(QStringList{folder + QStringLiteral("\\Uninstall.exe"), QStringLiteral("/S")} +
                        QString(QStringLiteral("_?=") + folder).split(QLatin1Char(' ')),
                    120000);
    }

    // The case's installer run as a player runs it, with its pages.
    std::unique_ptr<QProcess> startSetup() const
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = m_x->environment();
        environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.insert(QStringLiteral("WINEPREFIX"), m_prefix);
        environment.insert(QStringLiteral("HOME"), m_home);
        environment.insert(QStringLiteral("VELKOR_WINE_DISPLAY"), QStringLiteral("1"));
        process->setProcessEnvironment(environment);
        process->start(given("VELKOR_WINE_RUN"), {given("VELKOR_WINDOWS_SETUP")});
        return process;
    }

    // The installer's window (the page on show), when it shows one and no
    // message box.
    QString setupWindow() const
    {
        const QStringList ids =
            QString::fromLatin1(
                m_x->xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                              QStringLiteral("--name"), setupWindowPattern})
                    .out)
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return ids.size() == 1 ? ids.first() : QString();
    }

    // Whether the installer shows its last page: the only one with the tall
    // picture down its left side, which the installer system draws in dark
    // blues, where the other pages are grey and white.
    bool showsFinishPage(const QString& window) const
    {
        const QRect page = geometry(window);
        const QImage screen = m_x->screenshot();
        if (page.isEmpty() || screen.isNull())
            return false;
        int blue = 0;
        int all = 0;
        for (int y = page.top() + 10; y < page.top() + page.height() / 2; y += 4) {
            for (int x = page.left() + 5; x < page.left() + 60; x += 4) {
                const QColor c = screen.pixelColor(x, y);
                blue += c.red() < 32 && c.green() < 32 && c.blue() > qMax(c.red(), c.green());
                ++all;
            }
        }
        return all > 0 && blue > all * 9 / 10;
    }

    // Whether a velkor.exe runs in the case's prefix: Wine names its
    // processes by their Windows command line.
    bool velkorRuns() const
    {
        const QByteArray prefix = "WINEPREFIX=" + m_prefix.toUtf8();
        for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            const QString proc = QStringLiteral("/proc/") + pid;
            if (!readFile(proc + QStringLiteral("/cmdline")).toLower().contains("\\velkor.exe"))
                continue;
            if (readFile(proc + QStringLiteral("/environ")).split('\0').contains(prefix))
                return true;
        }
        return false;
    }

    // velkor.exe of the program folder, started in the map folder, as a
    // player has it open; and ended again.
    bool startVelkor(const QString& folder) const
    {
        return wine({QStringLiteral("start"), QStringLiteral("/d"), mapFolderWindows(),
                     folder + QStringLiteral("\\velkor.exe")})
                   .ok() &&
               QTest::qWaitFor([&] { return !velkorWindow().isEmpty(); }, 60000);
    }
    bool endVelkor() const
    {
        return wine({QStringLiteral("taskkill"), QStringLiteral("/f"), QStringLiteral("/im"),
                     QStringLiteral("velkor.exe")})
                   .ok() &&
               QTest::qWaitFor([&] { return !velkorRuns(); }, 30000);
    }

    // What a silent run must leave as it was: the program folder, the map
    // folder, the shortcut and the uninstall entry.
    struct Installation
    {
        Snapshot program;
        Snapshot maps;
        bool shortcut = false;
        std::optional<QMap<QString, QString>> entry;
    };
    Installation installation(const QString& folder) const
    {
        const QString maps = mapFolder();
        return {snapshot(unixPath(folder)), maps.isEmpty() ? Snapshot() : snapshot(maps),
                QFileInfo::exists(unixPath(shortcut())), uninstallEntry()};
    }

    QString defaultProgramFolder() const
    {
        return m_localAppData + QStringLiteral("\\Programs\\Velkor");
    }
    QString mapFolderWindows() const { return m_documents + QStringLiteral("\\Velkor"); }
    QString mapFolder() const { return unixPath(mapFolderWindows()); }
    QString shortcut() const { return m_programs + QStringLiteral("\\Velkor.lnk"); }

    // velkor.exe as the zip has it.
    QByteArray zippedVelkor() const
    {
        const QFileInfo zip(given("VELKOR_WINDOWS_ZIP"));
        const RunResult exe = runProcess(QStringLiteral("unzip"),
                                         {QStringLiteral("-p"), zip.filePath(),
                                          zip.completeBaseName() + QStringLiteral("/velkor.exe")});
        return exe.ok() ? exe.out : QByteArray();
    }

    // The visible window named Velkor, whichever process has it.
    QString velkorWindow() const
    {
        const QStringList ids = m_x->visibleWindows(QStringLiteral("Velkor"));
        return ids.size() == 1 ? ids.first() : QString();
    }

    QRect geometry(const QString& window) const
    {
        const RunResult info =
            m_x->run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
        const QString text = QString::fromLocal8Bit(info.out);
        const auto field = [&](const char* label) {
            const QRegularExpression re(QString::fromLatin1(label) +
                                        QStringLiteral(":\\s*(-?\\d+)"));
            const QRegularExpressionMatch match = re.match(text);
            return match.hasMatch() ? match.captured(1).toInt() : -1;
        };
        return info.ok() ? QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"),
                                 field("Width"), field("Height"))
                         : QRect();
    }

    // The share of the picture pane, inside its border, in the player's
    // colour.
    double playersPictureShare(const QString& window) const
    {
        const QRect client = geometry(window);
        const QImage screen = m_x->screenshot();
        if (client.isEmpty() || screen.isNull())
            return 0;
        const QRect pane(client.left() + frame, client.bottom() + 1 - clientHeight + frame, 500,
                         600);
        int same = 0;
        for (int y = pane.top(); y <= pane.bottom(); ++y)
            for (int x = pane.left(); x <= pane.right(); ++x)
                same += screen.pixel(x, y) == playersColour;
        return double(same) / (pane.width() * pane.height());
    }

    bool xdotool(const QStringList& args) const { return m_x->xdotool(args).ok(); }
    bool keys(const QString& keys) const
    {
        return xdotool(
            QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")} +
            keys.split(QLatin1Char(' ')));
    }

private Q_SLOTS:
    void initTestCase()
    {
        for (const char* name :
             {"VELKOR_WINDOWS_SETUP", "VELKOR_WINDOWS_ZIP", "VELKOR_SHELL_TOOL", "VELKOR_WINE_RUN",
              "VELKOR_VERSION", "VELKOR_SCRATCH", "VELKOR_UNINSTALL_KEY",
              "VELKOR_SETUP_EXIT_RUNNING", "VELKOR_SETUP_EXIT_FOLDER"})
            QVERIFY2(!given(name).isEmpty(), name);
        QVERIFY2(QFileInfo(given("VELKOR_WINDOWS_SETUP")).isFile(),
                 qPrintable(given("VELKOR_WINDOWS_SETUP")));
        QVERIFY(QDir().mkpath(given("VELKOR_SCRATCH")));
        m_x = std::make_unique<XServer>();
        QVERIFY2(m_x->isRunning(), qPrintable(m_x->error()));
        // Wine, like Windows, counts a held key's repeats as new presses.
        QVERIFY(
            m_x->run(QStringLiteral("xset"), {QStringLiteral("r"), QStringLiteral("off")}).ok());
    }

    // A fresh prefix with a home folder of its own, and the user's folders
    // there as the shell names them.
    void init()
    {
        m_scratch = std::make_unique<QTemporaryDir>(given("VELKOR_SCRATCH") +
                                                    QStringLiteral("/case-XXXXXX"));
        QVERIFY(m_scratch->isValid());
        m_prefix = m_scratch->filePath(QStringLiteral("prefix"));
        m_home = m_scratch->filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(m_home));
        const RunResult started = wine({QStringLiteral("--start")}, 180000);
        QVERIFY2(started.ok(), started.err.constData());

        const QMap<QString, QString> folders = shell({QStringLiteral("folders")});
        m_documents = folders.value(QStringLiteral("documents"));
        m_localAppData = folders.value(QStringLiteral("local app data"));
        m_programs = folders.value(QStringLiteral("programs"));
        QVERIFY(!m_documents.isEmpty() && !m_localAppData.isEmpty() && !m_programs.isEmpty());
        // Everything the installer writes stays in the scratch folder.
        QCOMPARE(QFileInfo(unixPath(m_documents)).canonicalFilePath(),
                 QFileInfo(m_home).canonicalFilePath());
    }

    void cleanup()
    {
        wine({QStringLiteral("--stop")});
        m_scratch.reset();
    }

    void cleanupTestCase() { m_x.reset(); }

    // /S installs without a question: the program where the installer or /D=
    // says, the shortcut, the uninstall entry and the demo in the map folder.
    void silentInstall_data()
    {
        QTest::addColumn<QString>("folder"); // empty: the default one
        QTest::newRow("default folder") << QString();
        QTest::newRow("/D= with a space") << QStringLiteral("C:\\Velkor Games\\Velkor");
    }
    void silentInstall()
    {
        QFETCH(QString, folder);
        QVERIFY(install(folder));
        if (folder.isEmpty())
            folder = defaultProgramFolder();

        // The program: the zip's velkor.exe, the README and the licences.
        const QString program = unixPath(folder);
        QCOMPARE(readFile(program + QStringLiteral("/velkor.exe")), zippedVelkor());
        for (const QString& name : programFiles)
            QVERIFY2(QFileInfo(program + QLatin1Char('/') + name).isFile(), qPrintable(name));
        QVERIFY(readFile(program + QStringLiteral("/licences/LICENSE-Velkor.txt"))
                    .contains("GNU GENERAL PUBLIC LICENSE\r\n"));
        QVERIFY(!QDir(program + QStringLiteral("/licences"))
                     .entryList({QStringLiteral("Qt-*LGPL-3.0*.txt")})
                     .isEmpty());

        // The Start menu shortcut, as its Properties show it.
        const QMap<QString, QString> link = shell({QStringLiteral("shortcut"), shortcut()});
        QCOMPARE(link.value(QStringLiteral("target")), folder + QStringLiteral("\\velkor.exe"));
        QCOMPARE(link.value(QStringLiteral("arguments")), QString());
        QCOMPARE(link.value(QStringLiteral("start in")), mapFolderWindows());
        QCOMPARE(link.value(QStringLiteral("icon")), folder + QStringLiteral("\\velkor.exe,0"));

        // The uninstall entry, as "Apps & features" reads it.
        const auto entry = uninstallEntry();
        QVERIFY(entry);
        QCOMPARE(entry->value(QStringLiteral("DisplayName")), QStringLiteral("Velkor"));
        QCOMPARE(entry->value(QStringLiteral("DisplayVersion")), given("VELKOR_VERSION"));
        QVERIFY(!entry->value(QStringLiteral("Publisher")).isEmpty());
        QCOMPARE(entry->value(QStringLiteral("DisplayIcon")),
                 folder + QStringLiteral("\\velkor.exe,0"));
        const QString uninstaller = QLatin1Char('"') + folder + QStringLiteral("\\Uninstall.exe\"");
        QCOMPARE(entry->value(QStringLiteral("UninstallString")), uninstaller);
        QCOMPARE(entry->value(QStringLiteral("QuietUninstallString")),
                 uninstaller + QStringLiteral(" /S"));
        qint64 bytes = 0;
        for (const QByteArray& file : snapshot(program))
            bytes += file.size();
        bool isNumber = false;
        const qint64 kib = entry->value(QStringLiteral("EstimatedSize")).toLongLong(&isNumber, 16);
        QVERIFY(isNumber);
        QVERIFY2(qAbs(kib - bytes / 1024) <= 1, qPrintable(QString::number(kib)));

        // The map folder holds the demo, byte for byte.
        QCOMPARE(snapshot(mapFolder()), demoFiles());
    }

    // Velkor started as the shortcut starts it: in the map folder, whose
    // first map is the player's own picture (there before the installer,
    // which keeps it), and notes typed and saved go there.
    void shortcutStartsVelkorInTheMapFolder()
    {
        const QString maps = unixPath(mapFolderWindows());
        QVERIFY(QDir().mkpath(maps));
        const QByteArray picture = makeGif(512, 620, playersColour);
        writeFile(maps + QStringLiteral("/battleaxe.gif"), picture);
        QVERIFY(install());
        QCOMPARE(readFile(maps + QStringLiteral("/battleaxe.gif")), picture);
        const QByteArray old = readFile(maps + QStringLiteral("/axis_battleaxe.txt"));
        QVERIFY(old.endsWith("\r\n"));

        QVERIFY(wine({QStringLiteral("start"), shortcut()}).ok());
        QString window;
        // (One window: velkorWindow() finds none while there are two.)
        QTRY_VERIFY_WITH_TIMEOUT(!(window = velkorWindow()).isEmpty(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(playersPictureShare(window) > 0.99, 20000);

        // Mods > Tactics > Axis, a line typed at the end, Ctrl+S.
        QVERIFY(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}));
        QVERIFY(keys(QStringLiteral("alt")));
        QVERIFY(keys(QStringLiteral("Right Right Down Down Right Down Return")));
        QTRY_VERIFY_WITH_TIMEOUT(playersPictureShare(window) < 0.5, 10000);
        const QRect client = geometry(window);
        const int menuBar = client.height() - clientHeight;
        QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                         QStringLiteral("200"), QString::number(menuBar + 200),
                         QStringLiteral("click"), QStringLiteral("1")}));
        QVERIFY(keys(QStringLiteral("ctrl+End")));
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                         QStringLiteral("Hold the ridge")}));
        QVERIFY(keys(QStringLiteral("Return")));
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("Go")}));
        QVERIFY(keys(QStringLiteral("ctrl+s")));
        QTRY_COMPARE_WITH_TIMEOUT(readFile(maps + QStringLiteral("/axis_battleaxe.txt")),
                                  old + "Hold the ridge\r\nGo\r\n", 10000);
    }

    // While Velkor runs from the program folder, neither a silent uninstall
    // nor a silent install (an upgrade) changes anything: they end with
    // their own exit code, and the same run once Velkor has ended goes
    // through.
    void silentRunWhileVelkorRuns_data()
    {
        QTest::addColumn<bool>("uninstalling");
        QTest::newRow("uninstall") << true;
        QTest::newRow("install again") << false;
    }
    void silentRunWhileVelkorRuns()
    {
        QFETCH(bool, uninstalling);
        QVERIFY(install());
        const QString folder = defaultProgramFolder();
        QVERIFY(startVelkor(folder));
        const Installation before = installation(folder);
        QVERIFY(before.entry && before.shortcut);

        const auto run = [&] { return uninstalling ? uninstall(folder) : setup(); };
        RunResult result = run();
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, givenNumber("VELKOR_SETUP_EXIT_RUNNING"));
        const Installation after = installation(folder);
        QCOMPARE(after.program, before.program);
        QCOMPARE(after.maps, before.maps);
        QCOMPARE(after.shortcut, before.shortcut);
        QCOMPARE(after.entry, before.entry);

        QVERIFY(endVelkor());
        result = run();
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(bool(uninstallEntry()), !uninstalling);
        QCOMPARE(QFileInfo::exists(unixPath(folder) + QStringLiteral("/velkor.exe")),
                 !uninstalling);
    }

    // On screen, installing while Velkor runs stops at a message box before
    // any file changes; Retry, once Velkor has ended, installs.
    void installerWaitsWhileVelkorRuns()
    {
        QVERIFY(install());
        const QString folder = defaultProgramFolder();
        QVERIFY(startVelkor(folder));
        // A repair: README.txt comes back once the installer goes on.
        const QString readme = unixPath(folder) + QStringLiteral("/README.txt");
        QVERIFY(QFile::remove(readme));
        const Installation before = installation(folder);

        const std::unique_ptr<QProcess> process = startSetup();
        QVERIFY(process->waitForStarted());
        QString page;
        QTRY_VERIFY_WITH_TIMEOUT(!(page = setupWindow()).isEmpty(), 60000);
        QVERIFY(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), page}));
        QVERIFY(keys(QStringLiteral("alt+n alt+i")));
        // The message box: the installer's second window.
        QString box;
        const auto findBox = [&] {
            const QStringList ids =
                QString::fromLatin1(
                    m_x->xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                  QStringLiteral("--name"), setupWindowPattern})
                        .out)
                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            box = ids.size() == 2 ? ids.at(ids.at(0) == page ? 1 : 0) : QString();
            return !box.isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(findBox(), 60000);
        const Installation waiting = installation(folder);
        QCOMPARE(waiting.program, before.program);
        QCOMPARE(waiting.maps, before.maps);
        QCOMPARE(waiting.entry, before.entry);

        // Retry is the box's default button.
        QVERIFY(endVelkor());
        QVERIFY(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box}));
        QVERIFY(keys(QStringLiteral("Return")));
        QTRY_VERIFY_WITH_TIMEOUT(showsFinishPage(page), 60000);
        QVERIFY(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), page}));
        QVERIFY(keys(QStringLiteral("space Return")));
        QVERIFY(process->waitForFinished(60000));
        QCOMPARE(process->exitCode(), 0);
        QVERIFY(QFileInfo(readme).isFile());
    }

    // A program file that cannot be removed (another program holds it open)
    // keeps the uninstall entry, the shortcut and the uninstaller, so that
    // the player can remove Velkor again; that run removes everything.
    void uninstallKeepsTheEntryWhileAFileStays()
    {
        QVERIFY(install());
        const QString folder = defaultProgramFolder();
        const QString program = unixPath(folder);
        const QString readme = program + QStringLiteral("/README.txt");
        const QByteArray text = readFile(readme);

        // cmd appends a line to README.txt, then holds it open for appending,
        // without letting it be deleted, until its input ends: the line is
        // there a moment before the file is held, far less than the
        // uninstaller takes to start.
        QProcess holder;
        QProcessEnvironment environment = m_x->environment();
        environment.insert(QStringLiteral("WINEPREFIX"), m_prefix);
        environment.insert(QStringLiteral("HOME"), m_home);
        holder.setProcessEnvironment(environment);
        holder.setWorkingDirectory(program);
        holder.start(given("VELKOR_WINE_RUN"),
                     {QStringLiteral("cmd"), QStringLiteral("/c"), QStringLiteral("echo"),
                      QStringLiteral("held>>README.txt&"), QStringLiteral("set"),
                      QStringLiteral("/p"), QStringLiteral("x="), QStringLiteral(">>"),
                      QStringLiteral("README.txt")});
        QVERIFY(holder.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(readFile(readme).startsWith(QByteArray(text + "held\r\n")), 30000);

        const RunResult held = uninstall(folder);
        QVERIFY(held.finished);
        QVERIFY(held.exitCode != 0);
        QVERIFY(QFileInfo::exists(readme));
        QVERIFY(uninstallEntry());
        QVERIFY(QFileInfo::exists(unixPath(shortcut())));
        QVERIFY(QFileInfo::exists(program + QStringLiteral("/Uninstall.exe")));

        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(30000));
        QVERIFY(uninstall(folder).ok());
        QVERIFY(!uninstallEntry());
        QVERIFY(!QFileInfo::exists(readme));
    }

    // Installing into a folder that already holds files: only into Velkor's
    // own (an earlier installation, also one the uninstaller could not
    // finish, or the zip's folder); a silent install into any other changes
    // nothing and ends with its own exit code. The player's files in it
    // stay as they are either way.
    void installIntoAFolderThatHoldsFiles_data()
    {
        QTest::addColumn<QStringList>("playersFiles");
        QTest::addColumn<QString>("velkorWasThere"); // "", "zip" or "installed"
        QTest::addColumn<bool>("installs");
        QTest::newRow("empty folder") << QStringList() << QString() << true;
        QTest::newRow("the player's files")
            << QStringList{QStringLiteral("README.txt"), QStringLiteral("roster.txt")} << QString()
            << false;
        QTest::newRow("the zip's folder")
            << QStringList{QStringLiteral("kursk.gif")} << QStringLiteral("zip") << true;
        QTest::newRow("an installation the uninstaller left")
            << QStringList{QStringLiteral("kursk.gif")} << QStringLiteral("installed") << true;
    }
    void installIntoAFolderThatHoldsFiles()
    {
        QFETCH(QStringList, playersFiles);
        QFETCH(QString, velkorWasThere);
        QFETCH(bool, installs);
        const QString folderWindows = m_documents + QStringLiteral("\\\\Games");
        const QString folder = unixPath(folderWindows);
        QVERIFY(QDir().mkpath(folder));
        if (velkorWasThere == QStringLiteral("installed")) {
            QVERIFY(install(folderWindows));
            for (const QString& name : {QStringLiteral("velkor.exe"), QStringLiteral("README.txt")})
                QVERIFY(QFile::remove(folder + QLatin1Char('/') + name));
        } else if (velkorWasThere == QStringLiteral("zip")) {
            writeFile(folder + QStringLiteral("/velkor.exe"), zippedVelkor());
        }
        for (const QString& name : playersFiles) {
            QVERIFY(QDir().mkpath(QFileInfo(folder + QLatin1Char('/') + name).path()));
            writeFile(folder + QLatin1Char('/') + name, "the player's " + name.toUtf8() + "\r\n");
        }
        const Installation before = installation(folderWindows);

        const RunResult result = setup(folderWindows);
        QVERIFY(result.finished);
        if (!installs) {
            QCOMPARE(result.exitCode, givenNumber("VELKOR_SETUP_EXIT_FOLDER"));
            const Installation after = installation(folderWindows);
            QCOMPARE(after.program, before.program);
            QCOMPARE(after.maps, before.maps);
            QCOMPARE(after.shortcut, before.shortcut);
            QCOMPARE(after.entry, before.entry);
            return;
        }
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(readFile(folder + QStringLiteral("/velkor.exe")), zippedVelkor());
        const Snapshot after = snapshot(folder);
        for (const QString& name : playersFiles)
            QCOMPARE(after.value(name), before.program.value(name));
        const auto entry = uninstallEntry();
        QVERIFY(entry);
        QCOMPARE(entry->value(QStringLiteral("InstallLocation")), folderWindows);
    }

    // The last page offers to start Velkor, ticked: Finish starts it as the
    // shortcut does, in the map folder, whose first map is the player's own
    // picture; unticked, Finish starts nothing.
    void finishPageRunsVelkor_data()
    {
        QTest::addColumn<bool>("ticked");
        QTest::newRow("ticked") << true;
        QTest::newRow("unticked") << false;
    }
    void finishPageRunsVelkor()
    {
        QFETCH(bool, ticked);
        const QString maps = mapFolder();
        QVERIFY(QDir().mkpath(maps));
        writeFile(maps + QStringLiteral("/battleaxe.gif"), makeGif(512, 620, playersColour));

        const std::unique_ptr<QProcess> process = startSetup();
        QVERIFY(process->waitForStarted());
        QString window;
        QTRY_VERIFY_WITH_TIMEOUT(!(window = setupWindow()).isEmpty(), 60000);
        // The licence page's Next, then the folder page's Install: each key
        // is handled once the page before has given way to the next.
        QVERIFY(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}));
        QVERIFY(keys(QStringLiteral("alt+n alt+i")));
        QTRY_VERIFY_WITH_TIMEOUT(showsFinishPage(window), 60000);
        QVERIFY(uninstallEntry());
        // The check box has the focus.
        if (!ticked)
            QVERIFY(keys(QStringLiteral("space")));
        QVERIFY(keys(QStringLiteral("Return")));
        QVERIFY(process->waitForFinished(60000));
        QCOMPARE(process->exitCode(), 0);

        if (!ticked) {
            // The installer starts Velkor before it ends.
            QVERIFY(!velkorRuns());
            return;
        }
        QString velkor;
        QTRY_VERIFY_WITH_TIMEOUT(!(velkor = velkorWindow()).isEmpty(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(playersPictureShare(velkor) > 0.99, 20000);
    }

    // The uninstaller's Properties show Velkor's icon too.
    void uninstallerCarriesVelkorsIcon()
    {
        QVERIFY(install());
        const QString exe = m_scratch->filePath(QStringLiteral("velkor.exe"));
        writeFile(exe, zippedVelkor());
        const QString icon =
            shell({QStringLiteral("program"), windowsPath(exe)}).value(QStringLiteral("icon"));
        QVERIFY(!icon.isEmpty());
        const QString uninstaller = defaultProgramFolder() + QStringLiteral("\\Uninstall.exe");
        QCOMPARE(shell({QStringLiteral("program"), uninstaller}).value(QStringLiteral("icon")),
                 icon);
    }

    // The installer's Properties: Velkor's version record and icon, the
    // same icon as velkor.exe's.
    void installerCarriesVelkorsIconAndVersion()
    {
        const QString version = given("VELKOR_VERSION");
        const QMap<QString, QString> setup =
            shell({QStringLiteral("program"), windowsPath(given("VELKOR_WINDOWS_SETUP"))});
        QCOMPARE(setup.value(QStringLiteral("file version")), version + QStringLiteral(".0"));
        QCOMPARE(setup.value(QStringLiteral("product version")), version + QStringLiteral(".0"));
        QCOMPARE(setup.value(QStringLiteral("ProductName")), QStringLiteral("Velkor"));
        QCOMPARE(setup.value(QStringLiteral("ProductVersion")), version);
        QCOMPARE(setup.value(QStringLiteral("LegalCopyright")), QStringLiteral("GPL-3.0-or-later"));

        const QString exe = m_scratch->filePath(QStringLiteral("velkor.exe"));
        writeFile(exe, zippedVelkor());
        const QString icon =
            shell({QStringLiteral("program"), windowsPath(exe)}).value(QStringLiteral("icon"));
        QVERIFY(!icon.isEmpty());
        QCOMPARE(setup.value(QStringLiteral("icon")), icon);
    }

    // Installing again over an installation: the program files are the
    // installer's again, the player's notes and pictures stay as they are,
    // and only a demo file the player no longer has comes back.
    void secondInstallKeepsThePlayersFiles()
    {
        QVERIFY(install());
        const QString maps = mapFolder();
        const QString program = unixPath(defaultProgramFolder());
        const QByteArray notes = "Our own plan\r\n";
        const QByteArray picture = makeGif(512, 620, playersColour);
        writeFile(maps + QStringLiteral("/axis_berlin.txt"), notes);
        writeFile(maps + QStringLiteral("/berlin.gif"), picture);
        writeFile(maps + QStringLiteral("/sketch.gif"), picture);
        QVERIFY(QFile::remove(maps + QStringLiteral("/allied_wake.txt")));
        writeFile(program + QStringLiteral("/velkor.exe"), "damaged");
        QVERIFY(QFile::remove(program + QStringLiteral("/README.txt")));

        QVERIFY(install());
        Snapshot expected = demoFiles();
        expected[QStringLiteral("axis_berlin.txt")] = notes;
        expected[QStringLiteral("berlin.gif")] = picture;
        expected[QStringLiteral("sketch.gif")] = picture;
        QCOMPARE(snapshot(maps), expected);
        QCOMPARE(readFile(program + QStringLiteral("/velkor.exe")), zippedVelkor());
        QVERIFY(QFileInfo(program + QStringLiteral("/README.txt")).isFile());
        const auto entry = uninstallEntry();
        QVERIFY(entry);
        QCOMPARE(entry->value(QStringLiteral("InstallLocation")), defaultProgramFolder());
        QCOMPARE(shell({QStringLiteral("shortcut"), shortcut()}).value(QStringLiteral("start in")),
                 mapFolderWindows());
    }

    // The quiet uninstall that "Apps & features" runs removes the program,
    // the shortcut and the entry, and leaves every file of the map folder as
    // it was, also when the program was installed into the map folder itself.
    void uninstallLeavesTheMapFolder_data()
    {
        QTest::addColumn<bool>("intoMapFolder");
        QTest::newRow("default folder") << false;
        QTest::newRow("installed into the map folder") << true;
    }
    void uninstallLeavesTheMapFolder()
    {
        QFETCH(bool, intoMapFolder);
        const QString folder = intoMapFolder ? mapFolderWindows() : defaultProgramFolder();
        QVERIFY(install(intoMapFolder ? folder : QString()));
        const QString maps = mapFolder();
        const QString program = unixPath(folder);
        writeFile(maps + QStringLiteral("/axis_kursk.txt"), "Our own plan\r\n");
        writeFile(maps + QStringLiteral("/kursk.gif"), makeGif(512, 620, playersColour));
        writeFile(maps + QStringLiteral("/sketch.gif"), makeGif(64, 64, playersColour));
        Snapshot expected = snapshot(maps);
        if (intoMapFolder) {
            for (auto it = expected.begin(); it != expected.end();) {
                const bool ours = programFiles.contains(it.key()) ||
                                  it.key().startsWith(QStringLiteral("licences/"));
                it = ours ? expected.erase(it) : std::next(it);
            }
        }

        const auto entry = uninstallEntry();
        QVERIFY(entry);
        // The quiet uninstall command: the quoted program, then its arguments.
        const QString command = entry->value(QStringLiteral("QuietUninstallString"));
        static const QRegularExpression quoted(QStringLiteral("^\"([^\"]+)\"\\s*(.*)$"));
        const QRegularExpressionMatch parts = quoted.match(command);
        QVERIFY2(parts.hasMatch(), qPrintable(command));
        QVERIFY(wine({parts.captured(1), parts.captured(2)}).ok());
        // The uninstaller goes on from a copy of itself; the entry goes last.
        QTRY_VERIFY_WITH_TIMEOUT(!uninstallEntry(), 60000);

        QVERIFY(!QFileInfo::exists(unixPath(shortcut())));
        for (const QString& name : programFiles + QStringList{QStringLiteral("licences")})
            QVERIFY2(!QFileInfo::exists(program + QLatin1Char('/') + name), qPrintable(name));
        QCOMPARE(QFileInfo::exists(program), intoMapFolder);
        QCOMPARE(snapshot(maps), expected);
    }
};

QTEST_MAIN(WindowsInstallerE2E)
#include "tst_windows_installer.moc"
