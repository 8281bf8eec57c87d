// The in-memory registry and the system one built from the desktop's
// programs: the statuses, sizes and rights the System Info launcher relies on.

#include "about/sysinfo.h"
#include "platform/backends/registry_hive.h"
#include "tests/support/fixturefiles.h"
#include "tests/support/openkeys.h"
#include "tests/support/registrycontract.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <array>

using namespace velkor::os;
using namespace velkor::testsupport;
// The places the System Info launcher asks for, which the system registry
// must fill where it finds the tool.
using velkor::about::msinfoKey;
using velkor::about::msinfoValue;
using velkor::about::toolsLocationKey;

namespace {

constexpr std::uint32_t keyAllRights = 0x2003F; // what asking for write rights looks like
constexpr long errorInvalidHandle = 6;

// Reads the PATH value below hkeyLocalMachine with the given rights and returns only the open
// status, so it tells whether the key opens with those rights, not whether the value is there.
long openStatus(Registry& registry, const char* key, std::uint32_t access = keyRead)
{
    return readRegistryValue(registry, hkeyLocalMachine, key, "PATH", registryBufferSize, access)
        .open;
}

} // namespace

class RegistryHiveTest : public QObject
{
    Q_OBJECT

private:
    QByteArray m_path = qgetenv("PATH");

private Q_SLOTS:
    // Runs after every test function and puts back the PATH captured when the object was built,
    // since systemHive replaces it with qputenv.
    void cleanup() { qputenv("PATH", m_path); }

    void contract_data();
    void contract();
    void rights_data();
    void rights();
    void handles();
    void systemHive_data();
    void systemHive();
};

// Each row carries only the index into registryCases(); contract() looks the case up again by that
// index.
void RegistryHiveTest::contract_data()
{
    QTest::addColumn<int>("row");
    const auto& cases = registryCases();
    for (std::size_t row = 0; row < cases.size(); ++row)
        QTest::newRow(cases[row].name) << int(row);
}

// The same table that the advapi32 backend is held to under Wine.
void RegistryHiveTest::contract()
{
    QFETCH(int, row);
    const RegistryCase& c = registryCases().at(std::size_t(row));

    // A fresh hive for each row, holding every value from registryValues() under the one test key,
    // so no row sees another's state.
    RegistryHive hive;
    for (const RegistryValue& value : registryValues())
        hive.setValue(registryTestRoot, registryTestKey, value.name, value.type,
                      RegistryHive::Bytes(value.data.begin(), value.data.end()));

    // Wraps the hive and counts handles still open; the check at the end proves readRegistryValue
    // closed every key it opened, including on failed queries.
    KeyCountingRegistry registry(hive);
    const RegistryRead read =
        readRegistryValue(registry, registryTestRoot, c.key, c.value, c.bufferSize);
    QCOMPARE(read.open, c.open);
    QCOMPARE(read.query, c.query);
    // Close must succeed exactly when open did; when the open fails, the read's close field must
    // hold -1 rather than a status.
    QCOMPARE(read.close, c.open == errorSuccess ? errorSuccess : -1L);
    QCOMPARE(read.type, c.type);
    QCOMPARE(read.size, c.size);
    // Bytes are compared only after a successful query; zeroFrom then requires the buffer past the
    // expected data to be left zero.
    if (c.query == errorSuccess) {
        QCOMPARE(QByteArray::fromStdString(read.bytes(c.data.size())),
                 QByteArray::fromStdString(c.data));
        QVERIFY(read.zeroFrom(c.data.size()));
    }
    QCOMPARE(registry.openKeyCount(), std::size_t{0});
}

// Each row pairs the rights granted on the key with the rights asked for: asking for more than was
// granted, or anything when 0 was granted, must fail with errorAccessDenied.
void RegistryHiveTest::rights_data()
{
    QTest::addColumn<std::uint32_t>("granted");
    QTest::addColumn<std::uint32_t>("asked");
    QTest::addColumn<long>("status");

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
    hive.setValue(hkeyLocalMachine, msinfoKey, "PATH", regSz, RegistryHive::stringData("x"));
    // Rights are granted on msinfoKey alone, which the check after the QTEST relies on.
    hive.grantAccess(hkeyLocalMachine, msinfoKey, granted);
    QTEST(openStatus(hive, msinfoKey, asked), "status");
    // Only that key: the one above it grants what it did.
    QCOMPARE(openStatus(hive, "SOFTWARE\\Microsoft\\Shared Tools", asked), errorSuccess);
}

void RegistryHiveTest::handles()
{
    RegistryHive hive;
    hive.setValue(hkeyLocalMachine, msinfoKey, "PATH", regSz, RegistryHive::stringData("x"));
    KeyCountingRegistry registry(hive);

    // Keys open below a root or below an open key, each with a handle of its own.
    RegKey tools = 0;
    RegKey key = 0;
    // Opens the parent from a root, then MSINFO relative to that parent handle, so both paths of
    // opening are exercised.
    QCOMPARE(registry.RegOpenKeyExA(hkeyLocalMachine, "SOFTWARE\\Microsoft\\Shared Tools", 0,
                                    keyRead, &tools),
             errorSuccess);
    QCOMPARE(registry.RegOpenKeyExA(tools, "MSINFO", 0, keyRead, &key), errorSuccess);
    QVERIFY(tools != key && tools != 0 && key != 0);
    QCOMPARE(registry.openKeyCount(), std::size_t{2});

    // Asking for the size only.
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    // A null data pointer asks for the size only; 2 is the one character of "x" plus its
    // terminating zero.
    QCOMPARE(registry.RegQueryValueExA(key, "PATH", nullptr, &type, nullptr, &size), errorSuccess);
    QCOMPARE(size, 2u);

    QCOMPARE(registry.RegCloseKey(key), errorSuccess);
    // A handle closed once is dead: closing, querying or opening below it again all give
    // errorInvalidHandle.
    QCOMPARE(registry.RegCloseKey(key), errorInvalidHandle);
    std::array<unsigned char, 8> buffer{};
    size = buffer.size();
    QCOMPARE(registry.RegQueryValueExA(key, "PATH", nullptr, &type, buffer.data(), &size),
             errorInvalidHandle);
    QCOMPARE(registry.RegOpenKeyExA(key, "x", 0, keyRead, &key), errorInvalidHandle);
    QCOMPARE(registry.RegCloseKey(tools), errorSuccess);
    // Closing the child did not close the parent: the count reaches zero only after tools is
    // closed too.
    QCOMPARE(registry.openKeyCount(), std::size_t{0});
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
    // The same program in both folders: the one in the folder earlier on PATH wins.
    QTest::newRow("first folder on PATH")
        << QStringList{QStringLiteral("a/cpu-x"), QStringLiteral("b/cpu-x")}
        << QStringLiteral("@/a:@/b") << QStringLiteral("a/cpu-x");
    // The non-executable kinfocenter in a is passed over, so the search goes on to hardinfo2 in b.
    QTest::newRow("not executable")
        << QStringList{QStringLiteral("-a/kinfocenter"), QStringLiteral("b/hardinfo2")}
        << QStringLiteral("@/a:@/b") << QStringLiteral("b/hardinfo2");
    // Here kinfocenter is a folder holding x, not a program, so it must not be taken.
    QTest::newRow("a folder of that name")
        << QStringList{QStringLiteral("a/kinfocenter/x"), QStringLiteral("b/hardinfo")}
        << QStringLiteral("@/a:@/b") << QStringLiteral("b/hardinfo");
    // Only absolute folders count: the current folder is the maps folder.
    QTest::newRow("relative folder on PATH is not searched")
        << QStringList{QStringLiteral("b/hardinfo")} << QStringLiteral("b") << QString();
    // hardinfo lies in the temporary folder, which is the current folder while the registry is
    // built, so finding b/cpu-x shows the empty entry was not read as the current folder.
    QTest::newRow("empty entry on PATH is not the current folder")
        << QStringList{QStringLiteral("hardinfo"), QStringLiteral("b/cpu-x")}
        << QStringLiteral(":@/b") << QStringLiteral("b/cpu-x");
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

    TempFolder dir;
    QVERIFY(dir.isValid());
    // Taken by value so the leading "-" can be stripped from the copy.
    for (QString program : programs) {
        const bool executable = !program.startsWith(QLatin1Char('-'));
        program.remove(0, executable ? 0 : 1);
        // Creates the program's parent folders; for "a/kinfocenter/x" this makes kinfocenter a
        // folder.
        QVERIFY(QDir(dir.path()).mkpath(QFileInfo(program).path()));
        writeProgram(dir.filePath(program), "#!/bin/sh\n", executable);
    }
    qputenv("PATH", path.replace(QLatin1Char('@'), dir.path()).toLocal8Bit());
    const QString current = QDir::currentPath();
    // The current folder is the temporary one only while the system registry is created, which is
    // when the search runs; it is restored straight after.
    QDir::setCurrent(dir.path());
    const std::unique_ptr<Registry> registry = createSystemRegistry();
    QDir::setCurrent(current);
    QVERIFY(registry);

    const RegistryRead result =
        readRegistryValue(*registry, hkeyLocalMachine, msinfoKey, msinfoValue);
    // No tool found means the MSINFO key does not exist at all, so the open itself fails.
    if (found.isEmpty()) {
        QCOMPARE(result.open, errorFileNotFound);
        return;
    }
    QCOMPARE(result.query, errorSuccess);
    QCOMPARE(result.type, regSz);
    // The value is the full path in the file system's encoding, with its terminating zero counted
    // in the size.
    QCOMPARE(QByteArray::fromStdString(result.bytes(result.size)),
             QFile::encodeName(dir.filePath(found)) + '\0');
    // Nothing writes there.
    QCOMPARE(openStatus(*registry, msinfoKey, keyAllRights), errorAccessDenied);
    // The tools location key is never created, even when the tool was found.
    QCOMPARE(openStatus(*registry, toolsLocationKey), errorFileNotFound);
}

QTEST_MAIN(RegistryHiveTest)
#include "tst_registryhive.moc"
