// The in-memory registry and the system one built from the desktop's
// programs: the statuses, sizes and rights the System Info launcher relies on.

#include "registry_hive.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <array>

using namespace velkor::platform;

namespace {

// The key the query, rights and system hive cases read; createSystemRegistry stores the tool it
// finds as this key's PATH value.
constexpr char msinfo[] = "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO";
constexpr std::uint32_t keyAllRights = 0x2003F; // what asking for write rights looks like
// Status expected from every call made with a handle that has already been closed, as handles()
// checks.
constexpr long errorInvalidHandle = 6;

// Reads a value the way the launcher does, into a buffer of the given size.
struct Read
{
    // -1 marks a call never made: when the open fails, status keeps it, as the missing key row
    // expects.
    long openStatus = -1;
    long status = -1;
    std::uint32_t type = 0;
    // After the query, the bytes the value holds or would need; when the value is missing it keeps
    // the buffer size, so that row expects 1024.
    std::uint32_t size = 0;
    QByteArray data;
};

// Opens the key below the local machine root with the asked rights, queries one value into a
// buffer of bufferSize bytes and closes the key again, so each read leaves no key open; both
// statuses land in Read for the table to check.
Read read(Registry& registry, const char* key, const char* value, std::uint32_t bufferSize = 1024,
          std::uint32_t access = keyRead)
{
    Read result;
    RegKey open = 0;
    result.openStatus = registry.RegOpenKeyExA(hkeyLocalMachine, key, 0, access, &open);
    if (result.openStatus != errorSuccess)
        return result;
    // A non-zero filler, so bytes the query reports but never wrote would show in data instead of
    // passing as zeros.
    std::vector<unsigned char> buffer(bufferSize, 0xEE);
    // In and out: the query takes the buffer's room from size and writes back the value's length.
    result.size = bufferSize;
    result.status =
        registry.RegQueryValueExA(open, value, nullptr, &result.type, buffer.data(), &result.size);
    if (result.status == errorSuccess)
        result.data = QByteArray(reinterpret_cast<const char*>(buffer.data()), result.size);
    // Closed also after a failed query, so openKeyCount can be checked to be zero afterwards.
    registry.RegCloseKey(open);
    return result;
}

// A small shell script with owner read and write, plus owner execute unless executable is false,
// which lets a row offer a file of the right name that the system registry has to pass over.
void makeProgram(const QString& path, bool executable = true)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        permissions |= QFile::ExeOwner;
    QVERIFY(file.setPermissions(permissions));
}

} // namespace

class RegistryHiveTest : public QObject
{
    Q_OBJECT

private:
    // Read when the object is built, before any row changes PATH, so cleanup can put it back.
    QByteArray m_path = qgetenv("PATH");

private Q_SLOTS:
    // Runs after each test function, as systemHive sets PATH for every row.
    void cleanup() { qputenv("PATH", m_path); }

    void query_data();
    void query();
    void rights_data();
    void rights();
    void handles();
    void systemHive_data();
    void systemHive();
};

void RegistryHiveTest::query_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<std::uint32_t>("bufferSize");
    QTest::addColumn<long>("openStatus");
    QTest::addColumn<long>("status");
    QTest::addColumn<std::uint32_t>("type");
    QTest::addColumn<std::uint32_t>("size");
    QTest::addColumn<QByteArray>("data");

    // Fifteen characters plus the terminating zero stringData adds: the 16 bytes the rows below
    // expect.
    const QByteArray path("C:\\msinfo32.exe\0", 16);
    QTest::newRow("string") << QByteArray(msinfo) << QByteArray("PATH") << 1024u << 0L << 0L
                            << regSz << 16u << path;
    QTest::newRow("names in any case")
        << QByteArray("software\\MICROSOFT\\shared tools\\msinfo") << QByteArray("path") << 1024u
        << 0L << 0L << regSz << 16u << path;
    // A buffer of exactly the value's size is enough; the next row, one byte smaller, is not.
    QTest::newRow("exactly fits") << QByteArray(msinfo) << QByteArray("PATH") << 16u << 0L << 0L
                                  << regSz << 16u << path;
    // Too small a buffer: the size says what it takes.
    QTest::newRow("one byte short") << QByteArray(msinfo) << QByteArray("PATH") << 15u << 0L
                                    << errorMoreData << regSz << 16u << QByteArray();
    // Stored little-endian: 0x02 + 0x01 * 256 = 258.
    QTest::newRow("number") << QByteArray(msinfo) << QByteArray("Count") << 1024u << 0L << 0L
                            << regDword << 4u << QByteArray("\x02\x01\x00\x00", 4);
    // A value with no bytes still reads successfully, with size 0.
    QTest::newRow("no data") << QByteArray(msinfo) << QByteArray("Empty") << 1024u << 0L << 0L
                             << regSz << 0u << QByteArray();
    // Long is 1024 raw bytes with no zero and fits exactly; Longer gets the zero from stringData,
    // 1025 bytes, one over the buffer.
    QTest::newRow("1024 bytes") << QByteArray(msinfo) << QByteArray("Long") << 1024u << 0L << 0L
                                << regSz << 1024u << QByteArray(1024, 'x');
    QTest::newRow("1025 bytes") << QByteArray(msinfo) << QByteArray("Longer") << 1024u << 0L
                                << errorMoreData << regSz << 1025u << QByteArray();
    // The key opens but has no such value: type stays 0 and size keeps the 1024 it was given.
    QTest::newRow("missing value") << QByteArray(msinfo) << QByteArray("MSINFO") << 1024u << 0L
                                   << errorFileNotFound << 0u << 1024u << QByteArray();
    // A value belongs to its own key only: the parent opens, being part of the path, but has no
    // PATH.
    QTest::newRow("key above the value's key")
        << QByteArray("SOFTWARE\\Microsoft") << QByteArray("PATH") << 1024u << 0L
        << errorFileNotFound << 0u << 1024u << QByteArray();
    // The open fails, so the query never runs and status, type and size keep Read's defaults.
    QTest::newRow("missing key") << QByteArray("SOFTWARE\\Microsoft\\Shared Tools Location")
                                 << QByteArray("MSINFO") << 1024u << errorFileNotFound << -1L << 0u
                                 << 0u << QByteArray();
}

void RegistryHiveTest::query()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(std::uint32_t, bufferSize);

    // A new hive per row, with all five values below the same key.
    RegistryHive hive;
    hive.setValue(hkeyLocalMachine, msinfo, "PATH", regSz,
                  RegistryHive::stringData("C:\\msinfo32.exe"));
    hive.setValue(hkeyLocalMachine, msinfo, "Count", regDword, RegistryHive::dwordData(258));
    hive.setValue(hkeyLocalMachine, msinfo, "Empty", regSz, {});
    hive.setValue(hkeyLocalMachine, msinfo, "Long", regSz, RegistryHive::Bytes(1024, 'x'));
    hive.setValue(hkeyLocalMachine, msinfo, "Longer", regSz,
                  RegistryHive::stringData(std::string(1024, 'x')));

    const Read result = read(hive, key.constData(), value.constData(), bufferSize);
    QTEST(result.openStatus, "openStatus");
    QTEST(result.status, "status");
    QTEST(result.type, "type");
    QTEST(result.size, "size");
    QTEST(result.data, "data");
    // Every read closed the key it opened.
    QCOMPARE(hive.openKeyCount(), std::size_t{0});
}

void RegistryHiveTest::rights_data()
{
    QTest::addColumn<std::uint32_t>("granted");
    QTest::addColumn<std::uint32_t>("asked");
    QTest::addColumn<long>("status");

    // granted is what the key allows, asked what the open requests; a key granting nothing refuses
    // even a read.
    QTest::newRow("all granted, read asked") << RegistryHive::keyAllAccess << keyRead << 0L;
    QTest::newRow("all granted, write asked") << RegistryHive::keyAllAccess << keyAllRights << 0L;
    QTest::newRow("read only, read asked") << keyRead << keyRead << 0L;
    QTest::newRow("read only, write asked") << keyRead << keyAllRights << errorAccessDenied;
    QTest::newRow("nothing granted") << 0u << keyRead << errorAccessDenied;
}

void RegistryHiveTest::rights()
{
    QFETCH(std::uint32_t, granted);
    QFETCH(std::uint32_t, asked);
    RegistryHive hive;
    hive.setValue(hkeyLocalMachine, msinfo, "PATH", regSz, RegistryHive::stringData("x"));
    hive.grantAccess(hkeyLocalMachine, msinfo, granted);
    // Refusal comes at the open, so its status is the one checked.
    QTEST(read(hive, msinfo, "PATH", 1024, asked).openStatus, "status");
    // Only that key: the one above it grants what it did.
    QCOMPARE(read(hive, "SOFTWARE\\Microsoft\\Shared Tools", "", 1024, asked).openStatus,
             errorSuccess);
}

void RegistryHiveTest::handles()
{
    RegistryHive hive;
    hive.setValue(hkeyLocalMachine, msinfo, "PATH", regSz, RegistryHive::stringData("x"));

    // Keys open below a root or below an open key, each with a handle of its own.
    RegKey tools = 0;
    RegKey key = 0;
    QCOMPARE(hive.RegOpenKeyExA(hkeyLocalMachine, "SOFTWARE\\Microsoft\\Shared Tools", 0, keyRead,
                                &tools),
             errorSuccess);
    QCOMPARE(hive.RegOpenKeyExA(tools, "MSINFO", 0, keyRead, &key), errorSuccess);
    // Each open hands out a non-zero handle of its own, also below an open key.
    QVERIFY(tools != key && tools != 0 && key != 0);
    QCOMPARE(hive.openKeyCount(), std::size_t{2});

    // Asking for the size only.
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    // With no buffer the query only reports the size: "x" and its zero make 2 bytes.
    QCOMPARE(hive.RegQueryValueExA(key, "PATH", nullptr, &type, nullptr, &size), errorSuccess);
    QCOMPARE(size, 2u);

    QCOMPARE(hive.RegCloseKey(key), errorSuccess);
    // A closed handle stays invalid: closing again, querying through it and opening below it all
    // fail.
    QCOMPARE(hive.RegCloseKey(key), errorInvalidHandle);
    std::array<unsigned char, 8> buffer{};
    size = buffer.size();
    QCOMPARE(hive.RegQueryValueExA(key, "PATH", nullptr, &type, buffer.data(), &size),
             errorInvalidHandle);
    QCOMPARE(hive.RegOpenKeyExA(key, "x", 0, keyRead, &key), errorInvalidHandle);
    // Closing the parent after the child leaves no key open.
    QCOMPARE(hive.RegCloseKey(tools), errorSuccess);
    QCOMPARE(hive.openKeyCount(), std::size_t{0});
}

void RegistryHiveTest::systemHive_data()
{
    QTest::addColumn<QStringList>("programs"); // folder/name; "-" in front: not executable
    QTest::addColumn<QString>("path");         // PATH, with @ for the temporary folder
    QTest::addColumn<QString>("found");        // below the temporary folder

    QTest::newRow("on PATH") << QStringList{QStringLiteral("b/hardinfo")}
                             << QStringLiteral("@/a:@/b") << QStringLiteral("b/hardinfo");
    // The fixed order decides, not the order of PATH.
    QTest::newRow("first of the list")
        << QStringList{QStringLiteral("a/hardinfo"), QStringLiteral("b/kinfocenter")}
        << QStringLiteral("@/a:@/b") << QStringLiteral("b/kinfocenter");
    // The same program in two folders: the one in the earlier PATH folder is taken.
    QTest::newRow("first folder on PATH")
        << QStringList{QStringLiteral("a/cpu-x"), QStringLiteral("b/cpu-x")}
        << QStringLiteral("@/a:@/b") << QStringLiteral("a/cpu-x");
    QTest::newRow("not executable")
        << QStringList{QStringLiteral("-a/kinfocenter"), QStringLiteral("b/hardinfo2")}
        << QStringLiteral("@/a:@/b") << QStringLiteral("b/hardinfo2");
    // A folder named like a program does not count as one.
    QTest::newRow("a folder of that name")
        << QStringList{QStringLiteral("a/kinfocenter/x"), QStringLiteral("b/hardinfo")}
        << QStringLiteral("@/a:@/b") << QStringLiteral("b/hardinfo");
    // systemHive makes the temporary folder current while the registry is built, so the relative
    // entry b is resolved there and stored as a full path.
    QTest::newRow("relative folder on PATH gives a full path")
        << QStringList{QStringLiteral("b/hardinfo")} << QStringLiteral("b")
        << QStringLiteral("b/hardinfo");
    // With no known program found, the rows expect the key itself to be missing.
    QTest::newRow("none") << QStringList{QStringLiteral("a/other")} << QStringLiteral("@/a")
                          << QString();
    QTest::newRow("empty PATH") << QStringList{QStringLiteral("a/kinfocenter")} << QString()
                                << QString();
}

void RegistryHiveTest::systemHive()
{
    QFETCH(QStringList, programs);
    QFETCH(QString, path);
    QFETCH(QString, found);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Taken by value so the leading marker can be stripped from the copy.
    for (QString program : programs) {
        const bool executable = !program.startsWith(QLatin1Char('-'));
        // Drops the '-' that marks a file without execute rights.
        program.remove(0, executable ? 0 : 1);
        // Makes the program's folder first, and for "a/kinfocenter/x" the folder named
        // kinfocenter.
        QVERIFY(QDir(dir.path()).mkpath(QFileInfo(program).path()));
        makeProgram(dir.filePath(program), executable);
    }
    // Each @ becomes the temporary folder; an empty string sets PATH empty.
    qputenv("PATH", path.replace(QLatin1Char('@'), dir.path()).toLocal8Bit());
    const QString current = QDir::currentPath();
    // Current only while the registry is built, so relative PATH entries resolve below the
    // temporary folder; restored right after.
    QDir::setCurrent(dir.path());
    const std::unique_ptr<Registry> registry = createSystemRegistry();
    QDir::setCurrent(current);
    QVERIFY(registry);

    const Read result = read(*registry, msinfo, "PATH");
    // No tool found: the open itself fails, as the key was never made.
    if (found.isEmpty()) {
        QCOMPARE(result.openStatus, errorFileNotFound);
        return;
    }
    QCOMPARE(result.status, errorSuccess);
    QCOMPARE(result.type, regSz);
    // The full path in the file system's encoding, with a terminating zero.
    QCOMPARE(result.data, QFile::encodeName(dir.filePath(found)) + '\0');
    // Nothing writes there.
    QCOMPARE(read(*registry, msinfo, "PATH", 1024, keyAllRights).openStatus, errorAccessDenied);
    // The system registry fills only the MSINFO key, not the second place the launcher reads.
    QCOMPARE(read(*registry, "SOFTWARE\\Microsoft\\Shared Tools Location", "MSINFO").openStatus,
             errorFileNotFound);
}

QTEST_MAIN(RegistryHiveTest)
#include "tst_registryhive.moc"
