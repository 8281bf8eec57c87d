// The Debian package as a player gets it: made by the "package" preset (make
// package) from an optimised tree, checked by lintian as a distributor checks
// it, unpacked into a fresh root, and started once through its menu launcher
// in a private X server.

#include "tests/support/xsession.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using velkor::testsupport::DataFolder;
using velkor::testsupport::Program;
using velkor::testsupport::RunResult;
using velkor::testsupport::XServer;

namespace {

const QString appId = QStringLiteral("io.github.velkor");
const QStringList mapKeys = {
    QStringLiteral("battleaxe"),   QStringLiteral("berlin"),        QStringLiteral("bocage"),
    QStringLiteral("bulge"),       QStringLiteral("el_alamein"),    QStringLiteral("gazala"),
    QStringLiteral("guadalcanal"), QStringLiteral("iwo_jima"),      QStringLiteral("kharkov"),
    QStringLiteral("kursk"),       QStringLiteral("market_garden"), QStringLiteral("midway"),
    QStringLiteral("omaha"),       QStringLiteral("stalingrad"),    QStringLiteral("tobruk"),
    QStringLiteral("wake"),
};

RunResult runCommand(const QString& program, const QStringList& args, int timeoutMs = 30000,
                     const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    return velkor::testsupport::runProcess(program, args, env, timeoutMs);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The Debian package that ships a file of this system, e.g. "libqt6gui6".
QString owningPackage(const QString& path)
{
    const RunResult owner = runCommand(QStringLiteral("dpkg"), {QStringLiteral("-S"), path});
    if (!owner.ok())
        return {};
    return QString::fromLocal8Bit(owner.out).section(QLatin1Char(':'), 0, 0).trimmed();
}

// Where the picture appears in the screenshot: the top-left corner of a place
// inside `area` where it matches on a grid of samples, or (-1, -1).
QPoint findPicture(const QImage& screen, const QRect& area, const QImage& picture)
{
    const QImage wanted = picture.convertToFormat(QImage::Format_RGB32);
    for (int top = area.top(); top <= area.top() + 80; ++top) {
        for (int left = area.left(); left <= area.left() + 8; ++left) {
            int same = 0;
            int samples = 0;
            for (int y = 0; y < wanted.height(); y += 31) {
                for (int x = 0; x < wanted.width(); x += 29) {
                    ++samples;
                    const QPoint at(left + x, top + y);
                    if (screen.rect().contains(at) && screen.pixel(at) == wanted.pixel(x, y))
                        ++same;
                }
            }
            if (same == samples)
                return {left, top};
        }
    }
    return {-1, -1};
}

} // namespace

class PackageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void control_data();
    void control();
    void runtimePluginsAreDependencies_data();
    void runtimePluginsAreDependencies();
    void installedFiles();
    void lintianClean();
    void manPages_data();
    void manPages();
    void metadataValid_data();
    void metadataValid();
    void licenceAndContact();
    void launcher_data();
    void launcher();

private:
    QString installed(const QString& path) const { return m_root.filePath(path); }
    QString field(const QString& name) const;

    QString m_deb;
    QTemporaryDir m_root;
    std::unique_ptr<XServer> m_x;
};

void PackageTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    // The package the "package" preset made; make test makes it first.
    m_deb = QStringLiteral(VELKOR_DEB);
    QVERIFY2(m_deb.endsWith(QStringLiteral(".deb")) && QFileInfo::exists(m_deb), qPrintable(m_deb));

    // A fresh root: the package's files alone, the libraries from the system.
    const RunResult unpack =
        runCommand(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), m_deb, m_root.path()});
    QVERIFY2(unpack.ok(), unpack.err.constData());

    m_x = std::make_unique<XServer>();
    QVERIFY2(m_x->isRunning(), qPrintable(m_x->error()));
}

QString PackageTest::field(const QString& name) const
{
    const RunResult control =
        runCommand(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_deb, name});
    return control.ok() ? QString::fromUtf8(control.out).trimmed() : QString();
}

void PackageTest::control_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("name") << QStringLiteral("Package") << QStringLiteral("^velkor$");
    QTest::newRow("version") << QStringLiteral("Version") << QStringLiteral("^0\\.1\\.0$");
    QTest::newRow("section") << QStringLiteral("Section") << QStringLiteral("^misc$");
    // From dpkg-shlibdeps, with the lowest versions that the binary needs.
    QTest::newRow("Qt Widgets") << QStringLiteral("Depends")
                                << QStringLiteral("(^|, )libqt6widgets6 \\(>= ");
    QTest::newRow("C library") << QStringLiteral("Depends") << QStringLiteral("(^|, )libc6 \\(>= ");
    // The keypad reads XInput2 raw events.
    QTest::newRow("XInput") << QStringLiteral("Depends")
                            << QStringLiteral("(^|, )libxcb-xinput0( |,|$)");
    QTest::newRow("summary") << QStringLiteral("Description")
                             << QStringLiteral(
                                    "^map pictures and tactics notes for Battlefield 1942\\n");
}

void PackageTest::control()
{
    QFETCH(QString, name);
    QFETCH(QString, pattern);
    const QString value = field(name);
    QVERIFY2(QRegularExpression(pattern).match(value).hasMatch(),
             qPrintable(name + QStringLiteral(": ") + value));
}

void PackageTest::runtimePluginsAreDependencies_data()
{
    // Loaded at run time, so no linker sees them: the package that ships
    // them here must still be a dependency.
    QTest::addColumn<QString>("plugin");
    QTest::newRow("X11 platform") << QStringLiteral("platforms/libqxcb.so");
    QTest::newRow("GIF reader") << QStringLiteral("imageformats/libqgif.so");
}

void PackageTest::runtimePluginsAreDependencies()
{
    QFETCH(QString, plugin);
    const QString path = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QLatin1Char('/') + plugin;
    const QString package = owningPackage(path);
    QVERIFY2(!package.isEmpty(), qPrintable(QStringLiteral("no package ships ") + path));
    const QString depends = field(QStringLiteral("Depends"));
    QVERIFY2(QRegularExpression(
                 QStringLiteral("(^|, )%1( |,|$)").arg(QRegularExpression::escape(package)))
                 .match(depends)
                 .hasMatch(),
             qPrintable(package + QStringLiteral(" missing from: ") + depends));
}

void PackageTest::installedFiles()
{
    QStringList wanted = {
        QStringLiteral("usr/share/applications/") + appId + QStringLiteral(".desktop"),
        QStringLiteral("usr/share/metainfo/") + appId + QStringLiteral(".metainfo.xml"),
        QStringLiteral("usr/share/icons/hicolor/scalable/apps/velkor.svg"),
        QStringLiteral("usr/share/man/man1/velkor.1.gz"),
        QStringLiteral("usr/share/man/man1/velkor-launcher.1.gz"),
        QStringLiteral("usr/share/doc/velkor/copyright"),
        QStringLiteral("usr/share/doc/velkor/changelog.gz"),
        QStringLiteral("usr/share/lintian/overrides/velkor"),
    };
    for (const int size : {VELKOR_ICON_SIZES})
        wanted += QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/velkor.png").arg(size);
    QStringList missing;
    for (const QString& path : std::as_const(wanted)) {
        if (!QFileInfo(installed(path)).isFile())
            missing += path;
    }
    for (const QString& program :
         {QStringLiteral("usr/bin/velkor"), QStringLiteral("usr/bin/velkor-launcher")}) {
        if (!QFileInfo(installed(program)).isExecutable())
            missing += program + QStringLiteral(" (executable)");
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));

    // The demo folder ships every picture and notes file of the source's demo/.
    const QDir source(velkor::testsupport::demoDir());
    const QStringList demoFiles = source.entryList(
        {QStringLiteral("*.gif"), QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    const QDir shipped(installed(QStringLiteral("usr/share/velkor/demo")));
    QCOMPARE(shipped.entryList(QDir::Files | QDir::Hidden, QDir::Name), demoFiles);
    for (const QString& key : mapKeys)
        QVERIFY2(demoFiles.contains(key + QStringLiteral(".gif")), qPrintable(key));
}

void PackageTest::lintianClean()
{
    // As a distributor runs it: any error or warning fails, and lintian says
    // nothing at all. A tag kept on purpose is overridden in the package, with
    // the reason. Information tags do not fail the test: some of them say what
    // the compiler happened to emit, not what the package does.
    const RunResult lintian =
        runCommand(QStringLiteral("lintian"),
                   {QStringLiteral("--fail-on"), QStringLiteral("error,warning"),
                    QStringLiteral("--tag-display-limit"), QStringLiteral("0"), m_deb},
                   300000);
    QVERIFY2(lintian.ok() && lintian.out.trimmed().isEmpty(),
             QByteArray(lintian.out + lintian.err).constData());
}

void PackageTest::manPages_data()
{
    // What each page must tell, as `man` shows it; spaces are collapsed.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("phrases");
    QStringList velkor = {QStringLiteral("current folder"), QStringLiteral("key.gif"),
                          QStringLiteral("axis_key.txt"),   QStringLiteral("allied_key.txt"),
                          QStringLiteral("once a second"),  QStringLiteral("Ctrl+S")};
    velkor += mapKeys;
    QTest::newRow("velkor") << QStringLiteral("velkor") << velkor;
    QTest::newRow("velkor-launcher")
        << QStringLiteral("velkor-launcher")
        << QStringList{QStringLiteral("$XDG_DATA_HOME/velkor"),
                       QStringLiteral("~/.local/share/velkor"),
                       QStringLiteral("/usr/share/velkor/demo"), QStringLiteral("velkor(1)")};
}

void PackageTest::manPages()
{
    // `man NAME` finds the page where the package installs it and groff
    // formats it without a single warning.
    QFETCH(QString, name);
    QFETCH(QStringList, phrases);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.remove(QStringLiteral("MANPAGER"));
    env.remove(QStringLiteral("PAGER"));
    const RunResult man = runCommand(QStringLiteral("man"),
                                     {QStringLiteral("--warnings=w"), QStringLiteral("-M"),
                                      installed(QStringLiteral("usr/share/man")), name},
                                     30000, env);
    QVERIFY2(man.ok() && man.err.isEmpty(), man.err.constData());
    const QString page = QString::fromUtf8(man.out).simplified();
    QVERIFY2(page.startsWith(name.toUpper() + QStringLiteral("(1) ")), qPrintable(page.left(80)));
    QVERIFY2(page.contains(QStringLiteral("Velkor ") + field(QStringLiteral("Version"))),
             qPrintable(page.right(80)));
    for (const QString& phrase : std::as_const(phrases))
        QVERIFY2(page.contains(phrase), qPrintable(phrase));
}

void PackageTest::metadataValid_data()
{
    QTest::addColumn<QString>("validator");
    QTest::addColumn<QStringList>("args");
    QTest::newRow("desktop entry")
        << QStringLiteral("desktop-file-validate")
        << QStringList{installed(QStringLiteral("usr/share/applications/") + appId +
                                 QStringLiteral(".desktop"))};
    QTest::newRow("AppStream metainfo")
        << QStringLiteral("appstreamcli")
        << QStringList{QStringLiteral("validate"), QStringLiteral("--no-net"),
                       installed(QStringLiteral("usr/share/metainfo/") + appId +
                                 QStringLiteral(".metainfo.xml"))};
}

void PackageTest::metadataValid()
{
    QFETCH(QString, validator);
    QFETCH(QStringList, args);
    const RunResult result = runCommand(validator, args);
    // desktop-file-validate says nothing at all for a valid file.
    QVERIFY2(result.ok(), QByteArray(result.out + result.err).constData());
    if (validator == QLatin1String("desktop-file-validate"))
        QVERIFY2(result.out.isEmpty(), result.out.constData());
}

void PackageTest::launcher_data()
{
    // "{tmp}" stands for a fresh temporary folder with the home folder "home"
    // in it; the launcher must start Velkor in the expected map folder.
    QTest::addColumn<QString>("xdgDataHome");
    QTest::addColumn<QString>("mapFolder");
    QTest::addColumn<QStringList>("ownFiles");
    QTest::newRow("XDG_DATA_HOME, first start")
        << QStringLiteral("{tmp}/data") << QStringLiteral("{tmp}/data/velkor") << QStringList{};
    QTest::newRow("no XDG_DATA_HOME: default folder")
        << QString() << QStringLiteral("{tmp}/home/.local/share/velkor") << QStringList{};
    QTest::newRow("relative XDG_DATA_HOME is ignored")
        << QStringLiteral("data") << QStringLiteral("{tmp}/home/.local/share/velkor")
        << QStringList{};
    // The player's own picture and edited notes survive every start.
    QTest::newRow("own files kept")
        << QStringLiteral("{tmp}/data") << QStringLiteral("{tmp}/data/velkor")
        << QStringList{QStringLiteral("wake.gif"), QStringLiteral("axis_berlin.txt")};
}

void PackageTest::launcher()
{
    QFETCH(QString, xdgDataHome);
    QFETCH(QString, mapFolder);
    QFETCH(QStringList, ownFiles);
    const DataFolder tmp(false);
    QVERIFY(tmp.isValid());
    xdgDataHome.replace(QStringLiteral("{tmp}"), tmp.path());
    mapFolder.replace(QStringLiteral("{tmp}"), tmp.path());
    const QString home = tmp.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));

    QHash<QString, QByteArray> own;
    for (const QString& name : std::as_const(ownFiles)) {
        own[name] = name.endsWith(QStringLiteral(".gif"))
                        ? readFile(velkor::testsupport::demoDir() + QStringLiteral("/berlin.gif"))
                        : QByteArrayLiteral("My own notes\r\n");
        QVERIFY(writeFile(mapFolder + QLatin1Char('/') + name, own[name]));
    }

    // As a desktop menu starts it: in the home folder, by the launcher's name.
    Program velkor(*m_x, home, installed(QStringLiteral("usr/bin/velkor-launcher")));
    velkor.setEnvironmentValue(QStringLiteral("HOME"), home);
    velkor.setEnvironmentValue(QStringLiteral("XDG_DATA_HOME"), xdgDataHome);
    QVERIFY2(velkor.start(), qPrintable(velkor.error()));

    // The launcher replaced itself with the program, in the map folder.
    const RunResult pid = m_x->xdotool({QStringLiteral("getwindowpid"), velkor.windowId()});
    QVERIFY2(pid.ok(), pid.err.constData());
    const QString procDir = QStringLiteral("/proc/") + QString::fromLatin1(pid.out.trimmed());
    QCOMPARE(QFileInfo(procDir + QStringLiteral("/exe")).canonicalFilePath(),
             QFileInfo(installed(QStringLiteral("usr/bin/velkor"))).canonicalFilePath());
    QCOMPARE(QFileInfo(procDir + QStringLiteral("/cwd")).canonicalFilePath(),
             QFileInfo(mapFolder).canonicalFilePath());

    // Every shipped file is there, the player's own ones untouched, and no
    // half-copied file is left behind.
    const QDir shipped(installed(QStringLiteral("usr/share/velkor/demo")));
    const QStringList demoFiles = shipped.entryList(QDir::Files, QDir::Name);
    QCOMPARE(QDir(mapFolder).entryList(QDir::Files | QDir::Hidden, QDir::Name), demoFiles);
    for (const QString& name : demoFiles) {
        const QByteArray expected =
            own.contains(name) ? own[name] : readFile(shipped.filePath(name));
        QVERIFY2(readFile(mapFolder + QLatin1Char('/') + name) == expected, qPrintable(name));
    }

    // The window shows the first map's picture and carries the program's icon.
    const QRect client = velkor.geometry();
    QVERIFY(!client.isNull());
    const QImage battleaxe(mapFolder + QStringLiteral("/battleaxe.gif"));
    QVERIFY(!battleaxe.isNull());
    QTRY_VERIFY_WITH_TIMEOUT(findPicture(m_x->screenshot(), client, battleaxe) != QPoint(-1, -1),
                             10000);
    // The icon comes once its pictures are decoded, off the window's thread.
    RunResult icon;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (icon = m_x->run(QStringLiteral("xprop"), {QStringLiteral("-id"), velkor.windowId(),
                                                   QStringLiteral("_NET_WM_ICON")}),
         icon.ok() && icon.out.contains("Icon (16 x 16)") && icon.out.contains("Icon (32 x 32)")),
        QByteArray(icon.out.left(200) + icon.err).constData(), 10000);
    QVERIFY(velkor.isRunning());
}

void PackageTest::licenceAndContact()
{
    // One licence, GPL-3.0-or-later, said alike to Debian and to software
    // centres; the source's LICENSE is the text both point to.
    const QByteArray metainfo = readFile(
        installed(QStringLiteral("usr/share/metainfo/") + appId + QStringLiteral(".metainfo.xml")));
    QVERIFY(metainfo.contains("<project_license>GPL-3.0-or-later</project_license>"));
    const QString copyright =
        QString::fromUtf8(readFile(installed(QStringLiteral("usr/share/doc/velkor/copyright"))));
    QVERIFY2(copyright.startsWith(QStringLiteral(
                 "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")),
             qPrintable(copyright.left(200)));
    QVERIFY2(QRegularExpression(QStringLiteral("\\nFiles: \\*\\nCopyright: [^\\n]+\\n"
                                               "License: GPL-3\\+\\n"))
                 .match(copyright)
                 .hasMatch(),
             qPrintable(copyright));
    QVERIFY(copyright.contains(QStringLiteral("\"/usr/share/common-licenses/GPL-3\"")));
    const QByteArray licence = readFile(QStringLiteral(VELKOR_SOURCE_DIR "/LICENSE"));
    QVERIFY(!licence.isEmpty());
    QVERIFY(licence == readFile(QStringLiteral("/usr/share/common-licenses/GPL-3")));

    // The software centre's contact is the package's maintainer.
    const QRegularExpressionMatch contact =
        QRegularExpression(QStringLiteral("<update_contact>([^<]+)</update_contact>"))
            .match(QString::fromUtf8(metainfo));
    QVERIFY(contact.hasMatch());
    const QString maintainer = field(QStringLiteral("Maintainer"));
    QVERIFY2(maintainer.endsWith(QLatin1Char('<') + contact.captured(1) + QLatin1Char('>')),
             qPrintable(maintainer + QStringLiteral(" / ") + contact.captured(1)));
}

QTEST_MAIN(PackageTest)
#include "tst_package.moc"
