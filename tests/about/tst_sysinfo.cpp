// The System Info launcher: where it looks in the registry, what it starts,
// and when it only tells the user that the tool is unavailable.

#include "about/sysinfo.h"
#include "platform/backends/registry_hive.h"
#include "platform/error.h"
#include "platform/launch.h"
#include "platform/userfiles.h"
#include "tests/support/fixturefiles.h"
#include "tests/support/openkeys.h"
#include "tests/support/system.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <utility>

using namespace velkor;
using os::RegistryHive;
using testsupport::TempFolder;

namespace {

const QString firstKey = QLatin1String(about::msinfoKey);
const QString secondKey = QLatin1String(about::toolsLocationKey);
const QString unavailable = QLatin1String(about::sysInfoUnavailable);

// A hive that also records what the launcher asks of it.
class RecordingRegistry final : public os::Registry
{
public:
    RegistryHive hive;
    // Every call goes to the hive through this, which counts the open keys.
    testsupport::KeyCountingRegistry counted{hive};
    QStringList opened;
    QList<std::uint32_t> access;

    long RegOpenKeyExA(os::RegKey root, const char* subKey, std::uint32_t options,
                       std::uint32_t rights, os::RegKey* result) override
    {
        opened << QString::fromUtf8(subKey);
        access << rights;
        return counted.RegOpenKeyExA(root, subKey, options, rights, result);
    }
    long RegQueryValueExA(os::RegKey key, const char* name, std::uint32_t* reserved,
                          std::uint32_t* type, unsigned char* data, std::uint32_t* size) override
    {
        return counted.RegQueryValueExA(key, name, reserved, type, data, size);
    }
    long RegCloseKey(os::RegKey key) override { return counted.RegCloseKey(key); }
};

// What the launcher did with the platform, and the programs and files that
// are there.
struct Platform
{
    std::shared_ptr<RecordingRegistry> registry = std::make_shared<RecordingRegistry>();
    QStringList programs; // what can be started
    QStringList files;    // what the file test finds
    QStringList launched; // every launch asked for, also failing ones
    QStringList fileTests;
    QStringList messages; // what the launcher told the user

    about::SysInfoServices services()
    {
        return {registry,
                [this](const QString& path) {
                    launched << path;
                    if (!programs.contains(path))
                        throw platform::Error(platform::Error::CannotStartProgram,
                                              path + QStringLiteral(": No such file"));
                },
                [this](const QString& path) {
                    fileTests << path;
                    return files.contains(path) ? path.section(QLatin1Char('\\'), -1) : QString();
                }};
    }

    about::SysInfoLauncher launcher(about::SysInfoServices with)
    {
        return {std::move(with), [this](const QString& text) { messages << text; }};
    }
    about::SysInfoLauncher launcher() { return launcher(services()); }
};

// One registry place in a table row: its value's type and data, or no value.
struct Place
{
    bool present = false;
    std::uint32_t type = 0;
    QByteArray data;
    std::uint32_t granted = RegistryHive::keyAllAccess;
};

Place string(const QByteArray& text, bool terminatingZero = true)
{
    return {true, os::regSz, terminatingZero ? text + '\0' : text};
}
Place dword(std::uint32_t number)
{
    const auto bytes = RegistryHive::dwordData(number);
    return {true, os::regDword,
            QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()))};
}
Place typed(std::uint32_t type, const QByteArray& data)
{
    return {true, type, data};
}
Place granting(Place place, std::uint32_t access)
{
    place.granted = access;
    return place;
}

void fill(RegistryHive& hive, const QString& key, const char* name, const Place& place)
{
    if (!place.present)
        return;
    hive.setValue(os::hkeyLocalMachine, key.toStdString(), name, place.type,
                  RegistryHive::Bytes(place.data.begin(), place.data.end()));
    hive.grantAccess(os::hkeyLocalMachine, key.toStdString(), place.granted);
}

} // namespace

Q_DECLARE_METATYPE(Place)

class SysInfoTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startSysInfo_data();
    void startSysInfo();
    void getKeyValue_data();
    void getKeyValue();
    void platformLaunch_data();
    void platformLaunch();
    void toolNotTakenFromCurrentFolder_data();
    void toolNotTakenFromCurrentFolder();
};

void SysInfoTest::startSysInfo_data()
{
    QTest::addColumn<Place>("first");
    QTest::addColumn<Place>("second");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QStringList>("launched");
    QTest::addColumn<QStringList>("fileTests");
    QTest::addColumn<bool>("secondRead");
    QTest::addColumn<bool>("message");

    const QByteArray tool = "C:\\WINDOWS\\System32\\msinfo32.exe";
    const QString toolPath = QString::fromLatin1(tool);
    const Place folder = string("C:\\Program Files\\Common Files\\Microsoft Shared\\MSInfo");
    const QString inFolder =
        QStringLiteral("C:\\Program Files\\Common Files\\Microsoft Shared\\MSInfo\\MSINFO32.EXE");
    const QStringList none;

    // A path read from the first place is started as it is, without a file test.
    QTest::newRow("first place") << string(tool) << folder << none << 1 << QStringList{toolPath}
                                 << none << false << false;
    QTest::newRow("first place, two clicks start two copies")
        << string(tool) << Place{} << none << 2 << QStringList{toolPath, toolPath} << none << false
        << false;
    QTest::newRow("first place names no program")
        << string("C:\\gone\\msinfo32.exe") << folder << QStringList{inFolder} << 1
        << QStringList{QStringLiteral("C:\\gone\\msinfo32.exe")} << none << false << true;
    QTest::newRow("string without terminating zero")
        << string(tool, false) << Place{} << none << 1 << QStringList{toolPath} << none << false
        << false;
    QTest::newRow("only the last zero is dropped")
        << typed(os::regSz, tool + QByteArray("\0\0", 2)) << Place{} << none << 1
        << QStringList{toolPath + QChar(0)} << none << false << true;

    QTest::newRow("second place: folder with the tool")
        << Place{} << folder << QStringList{inFolder} << 1 << QStringList{inFolder}
        << QStringList{inFolder} << true << false;
    QTest::newRow("second place: folder ending in a separator")
        << Place{} << string("D:\\Tools\\")
        << QStringList{QStringLiteral("D:\\Tools\\\\MSINFO32.EXE")} << 1
        << QStringList{QStringLiteral("D:\\Tools\\\\MSINFO32.EXE")}
        << QStringList{QStringLiteral("D:\\Tools\\\\MSINFO32.EXE")} << true << false;
    QTest::newRow("second place: folder without the tool")
        << Place{} << folder << none << 1 << none << QStringList{inFolder} << true << true;
    QTest::newRow("both places missing")
        << Place{} << Place{} << none << 1 << none << none << true << true;

    // The buffer holds 1024 bytes: a longer value counts as missing.
    const QByteArray long1023(1023, 'x');
    QTest::newRow("1024 bytes with the zero")
        << string(long1023) << folder << QStringList{inFolder} << 1
        << QStringList{QString::fromLatin1(long1023)} << none << false << false;
    QTest::newRow("1024 bytes without a zero")
        << string(long1023 + 'y', false) << folder << QStringList{inFolder} << 1
        << QStringList{QString::fromLatin1(long1023 + 'y')} << none << false << false;
    QTest::newRow("1025 bytes") << string(long1023 + 'y') << folder << QStringList{inFolder} << 1
                                << QStringList{inFolder} << QStringList{inFolder} << true << false;

    // A value without data fails the read; the second place is not tried.
    QTest::newRow("zero-length value at the first place")
        << typed(os::regSz, {}) << folder << QStringList{inFolder} << 1 << none << none << false
        << true;
    QTest::newRow("zero-length value at the second place")
        << Place{} << typed(os::regSz, {}) << none << 1 << none << none << true << true;

    QTest::newRow("number value") << dword(258) << Place{} << none << 1
                                  << QStringList{QStringLiteral("258")} << none << false << true;
    // Read, but not turned into text: an empty path, which cannot start.
    QTest::newRow("binary value") << typed(3, tool) << folder << QStringList{inFolder} << 1
                                  << QStringList{QString()} << none << false << true;
    QTest::newRow("binary folder at the second place")
        << Place{} << typed(3, "C:\\x") << QStringList{QStringLiteral("\\MSINFO32.EXE")} << 1
        << QStringList{QStringLiteral("\\MSINFO32.EXE")}
        << QStringList{QStringLiteral("\\MSINFO32.EXE")} << true << false;

    // Reading needs no write rights; a key that grants nothing is missing.
    QTest::newRow("key refusing write rights")
        << granting(string(tool), os::keyRead) << Place{} << none << 1 << QStringList{toolPath}
        << none << false << false;
    QTest::newRow("key refusing every right")
        << granting(string(tool), 0) << folder << QStringList{inFolder} << 1
        << QStringList{inFolder} << QStringList{inFolder} << true << false;
}

void SysInfoTest::startSysInfo()
{
    QFETCH(Place, first);
    QFETCH(Place, second);
    QFETCH(QStringList, files);
    QFETCH(int, clicks);

    Platform platform;
    platform.programs = {QStringLiteral("C:\\WINDOWS\\System32\\msinfo32.exe"),
                         QStringLiteral("C:\\Program Files\\Common Files\\Microsoft "
                                        "Shared\\MSInfo\\MSINFO32.EXE"),
                         QStringLiteral("D:\\Tools\\\\MSINFO32.EXE"),
                         QStringLiteral("\\MSINFO32.EXE"),
                         QString(1023, QLatin1Char('x')),
                         QString(1023, QLatin1Char('x')) + QLatin1Char('y')};
    platform.files = files;
    fill(platform.registry->hive, firstKey, "PATH", first);
    fill(platform.registry->hive, secondKey, "MSINFO", second);

    about::SysInfoLauncher launcher = platform.launcher();
    for (int click = 0; click < clicks; ++click)
        launcher.StartSysInfo();

    QTEST(platform.launched, "launched");
    QTEST(platform.fileTests, "fileTests");
    QFETCH(bool, secondRead);
    QCOMPARE(platform.registry->opened.contains(secondKey), secondRead);
    QCOMPARE(platform.registry->opened.first(), firstKey);
    QFETCH(bool, message);
    QCOMPARE(platform.messages, message ? QStringList(clicks, unavailable) : QStringList());
    // Keys are opened for reading only, and closed again whatever happened.
    for (const std::uint32_t rights : platform.registry->access)
        QCOMPARE(rights, os::keyRead);
    QCOMPARE(platform.registry->counted.openKeyCount(), std::size_t{0});
}

void SysInfoTest::getKeyValue_data()
{
    QTest::addColumn<Place>("value");
    QTest::addColumn<QString>("keyValIn");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("keyVal");

    const QString before = QStringLiteral("before");
    QTest::newRow("string") << string("C:\\x.exe") << before << true << QStringLiteral("C:\\x.exe");
    QTest::newRow("string in UTF-8")
        << string("C:\\Programme\\Systemübersicht.exe") << before << true
        << QStringLiteral("C:\\Programme\\Systemübersicht.exe");
    // Numbers are the little-endian number they are, whatever KeyVal held.
    QTest::newRow("number 258") << dword(258) << before << true << QStringLiteral("258");
    QTest::newRow("number with a zero low byte")
        << dword(16779776) << before << true << QStringLiteral("16779776");
    QTest::newRow("number 0") << dword(0) << before << true << QStringLiteral("0");
    QTest::newRow("largest number")
        << dword(0xFFFFFFFFu) << before << true << QStringLiteral("4294967295");
    QTest::newRow("number stored in two bytes") << typed(os::regDword, QByteArray("\x02\x01", 2))
                                                << before << true << QStringLiteral("258");
    QTest::newRow("other type leaves KeyVal")
        << typed(7, QByteArray("a\0b\0\0", 5)) << before << true << before;
    QTest::newRow("missing value empties KeyVal") << Place{} << before << false << QString();
    QTest::newRow("too long empties KeyVal")
        << string(QByteArray(1024, 'x')) << before << false << QString();
}

void SysInfoTest::getKeyValue()
{
    QFETCH(Place, value);
    QFETCH(QString, keyValIn);

    Platform platform;
    // The key is there even where the value is not: granting it what every
    // key grants makes it.
    platform.registry->hive.grantAccess(os::hkeyLocalMachine, "SOFTWARE\\Velkor",
                                        RegistryHive::keyAllAccess);
    fill(platform.registry->hive, QStringLiteral("SOFTWARE\\Velkor"), "Value", value);
    about::SysInfoLauncher launcher = platform.launcher();

    QString keyVal = keyValIn;
    // Key and value names are found whatever their case.
    QTEST(launcher.GetKeyValue(os::hkeyLocalMachine, QStringLiteral("software\\VELKOR"),
                               QStringLiteral("value"), keyVal),
          "result");
    QTEST(keyVal, "keyVal");
    QCOMPARE(platform.registry->counted.openKeyCount(), std::size_t{0});
}

// The platform's own file test and launch: the path from the registry is
// started exactly as it is, as one program with no arguments.
void SysInfoTest::platformLaunch_data()
{
    QTest::addColumn<QString>("first");  // below the temporary folder
    QTest::addColumn<QString>("second"); // below the temporary folder
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("message");

    QTest::newRow("path with spaces") << QStringLiteral("System Tools/sys info") << QString()
                                      << QStringLiteral("System Tools/sys info") << false;
    // The folder and the file name meet at a backslash, which is part of the
    // name on POSIX and a separator on Windows.
    QTest::newRow("folder") << QString() << QStringLiteral("Tools")
                            << QStringLiteral("Tools\\MSINFO32.EXE") << false;
    QTest::newRow("no such program")
        << QStringLiteral("System Tools/gone") << QString() << QString() << true;
    QTest::newRow("folder without the tool")
        << QString() << QStringLiteral("System Tools") << QString() << true;
}

void SysInfoTest::platformLaunch()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, program);

    TempFolder dir;
    QVERIFY(dir.isValid());
    const QString ran = dir.filePath(QStringLiteral("ran"));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("System Tools")));
    // The tool's folder, where a backslash is a separator.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Tools")));
    // Each candidate notes that it ran and with how many arguments; "System"
    // catches a path split at its first space. The tool's file has its name
    // on both systems; the others are named as this system names a program.
    const std::pair<QString, QString> candidates[] = {
        {QStringLiteral("System Tools/sys info"),
         testsupport::programFileName(QStringLiteral("System Tools/sys info"))},
        {QStringLiteral("Tools\\MSINFO32.EXE"), QStringLiteral("Tools\\MSINFO32.EXE")},
        {QStringLiteral("System"), testsupport::programFileName(QStringLiteral("System"))},
    };
    for (const auto& [name, file] : candidates)
        testsupport::writeLoggingProgram(dir.filePath(file), name, ran);

    Platform platform;
    about::SysInfoServices services = platform.services();
    // The real launch; what it started is noted once it returns (it raises
    // when nothing could be started).
    QStringList started;
    services.launchProgram = [&started](const QString& path) {
        platform::launchProgram(path);
        started << path;
    };
    services.fileTest = platform::fileTest;
    if (!first.isEmpty())
        fill(platform.registry->hive, firstKey, "PATH",
             string(dir.filePath(testsupport::programFileName(first)).toUtf8()));
    if (!second.isEmpty())
        fill(platform.registry->hive, secondKey, "MSINFO", string(dir.filePath(second).toUtf8()));

    about::SysInfoLauncher launcher = platform.launcher(services);
    launcher.StartSysInfo();

    QFETCH(bool, message);
    QCOMPARE(platform.messages, message ? QStringList{unavailable} : QStringList());
    QFile output(ran);
    if (program.isEmpty()) {
        // Nothing was started, so nothing can run later.
        QCOMPARE(started, QStringList());
        QVERIFY(!output.exists());
        return;
    }
    QCOMPARE(started.size(), 1);
    const auto logged = [&output] {
        if (!output.open(QIODevice::ReadOnly))
            return QString();
        const QString text = QString::fromUtf8(output.readAll());
        output.close();
        return text;
    };
    QTRY_COMPARE(logged(), program + QStringLiteral(" 0\n"));
    // The program has ended once its folder can go: Windows removes no
    // folder a program runs from or in.
    QTRY_VERIFY(QDir(dir.path()).removeRecursively());
}

// The tool's name is looked up in the absolute folders on PATH only: an empty
// or relative entry stands for the current folder, the maps folder, where a
// program of that name may be anyone's.
void SysInfoTest::toolNotTakenFromCurrentFolder_data()
{
    QTest::addColumn<QString>("path");       // PATH, with @ for the temporary folder and : for
                                             // the system's separator
    QTest::addColumn<QString>("registered"); // a bare name at the first place; empty: the system's
    QTest::addColumn<QString>("ran");        // below the temporary folder; empty: none

    // With no name registered, the POSIX registry finds a tool on PATH itself
    // (platform/backends/registry_posix.cpp).
    testsupport::posixRow("empty entry") << QStringLiteral(":@/none") << QString() << QString();
    testsupport::posixRow("empty PATH") << QString() << QString() << QString();
    testsupport::posixRow("relative entries") << QStringLiteral(".:bin") << QString() << QString();
    testsupport::posixRow("absolute entry after an empty one")
        << QStringLiteral(":@/bin") << QString() << QStringLiteral("bin/cpu-x");
    QTest::newRow("bare name, empty and relative entries")
        << QStringLiteral(":.:bin") << QStringLiteral("cpu-x") << QString();
    QTest::newRow("bare name on an absolute entry after an empty one")
        << QStringLiteral(":@/bin") << QStringLiteral("cpu-x") << QStringLiteral("bin/cpu-x");
}

void SysInfoTest::toolNotTakenFromCurrentFolder()
{
    QFETCH(QString, path);
    QFETCH(QString, registered);
    QFETCH(QString, ran);

    TempFolder dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("bin")));
    const QString output = dir.filePath(QStringLiteral("ran"));
    // One of the programs the system's registry looks for, in the current
    // folder and in a folder below it; each notes which one ran.
    for (const QString& name : {QStringLiteral("cpu-x"), QStringLiteral("bin/cpu-x")})
        testsupport::writeLoggingProgram(dir.filePath(testsupport::programFileName(name)), name,
                                         output);

    const QByteArray oldPath = qgetenv("PATH");
    const QString oldCurrent = QDir::currentPath();
    const auto restore = qScopeGuard([&] {
        QDir::setCurrent(oldCurrent);
        qputenv("PATH", oldPath);
    });
    qputenv("PATH", path.replace(QLatin1Char(':'), QDir::listSeparator())
                        .replace(QLatin1Char('@'), dir.path())
                        .toLocal8Bit());
    QVERIFY(QDir::setCurrent(dir.path()));

    Platform platform;
    about::SysInfoServices services = about::SysInfoServices::platform();
    if (!registered.isEmpty()) {
        fill(platform.registry->hive, firstKey, "PATH", string(registered.toUtf8()));
        services.registry = platform.registry;
    }
    platform.launcher(services).StartSysInfo();

    // The message means nothing was started.
    QCOMPARE(platform.messages, ran.isEmpty() ? QStringList{unavailable} : QStringList());
    if (ran.isEmpty())
        return;
    QFile started(output);
    QTRY_VERIFY(started.exists() && started.size() > 0);
    QVERIFY(started.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(started.readAll()), ran + QStringLiteral(" 0\n"));
    started.close();
    // The program has ended once its folder can go: Windows removes no
    // folder a program runs from or in.
    QVERIFY(QDir::setCurrent(oldCurrent));
    QTRY_VERIFY(QDir(dir.path()).removeRecursively());
}

QTEST_GUILESS_MAIN(SysInfoTest)
#include "tst_sysinfo.moc"
