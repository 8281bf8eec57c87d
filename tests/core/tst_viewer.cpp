// The viewer core on a fake pane set: the load step, what each view reads and
// shows, what it leaves alone, the not-found text and the menu commands.

#include "tests/support/maps.h"
#include "tests/support/system.h"

#include "core/viewer.h"
#include "platform/error.h"

#include <QTest>

using velkor::core::Viewer;
using velkor::platform::Error;
using namespace velkor::testsupport;

class TestViewer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadStep();
    void loadStepWithoutFirstPicture();
    void refresh_data();
    void refresh();
    void pictureProblem_data();
    void pictureProblem();
    void readTextFile_data();
    void readTextFile();
    void menuCommands();
    void mapNameOutOfRange_data();
    void mapNameOutOfRange();
};

void TestViewer::loadStep()
{
    ViewerOnMaps maps;
    QVERIFY(maps.folder.isValid());
    for (const QString& name : maps.viewer.mapNames())
        QVERIFY(name.isEmpty());

    // Another state, through the menu commands, for the load step to reset.
    maps.viewer.selectMap(7);
    maps.viewer.selectView(2);
    QCOMPARE(maps.viewer.mapIndex(), 7);
    QCOMPARE(maps.viewer.viewMode(), 2);
    maps.panes.calls.clear();
    maps.viewer.Load();

    QStringList keys;
    for (const char* key : velkor::core::mapKeys)
        keys << QString::fromLatin1(key);
    QCOMPARE(QStringList(maps.viewer.mapNames().begin(), maps.viewer.mapNames().end()), keys);
    QCOMPARE(maps.viewer.mapIndex(), 0);
    QCOMPARE(maps.viewer.viewMode(), 0);
    // The panes are switched before the picture is loaded; the text pane keeps
    // its design text.
    QCOMPARE(maps.panes.calls,
             QStringList({QStringLiteral("hide stratBox"), QStringLiteral("show mapbox"),
                          QStringLiteral("picture battleaxe")}));
}

void TestViewer::loadStepWithoutFirstPicture()
{
    ViewerOnMaps maps;
    QVERIFY(maps.folder.remove(QStringLiteral("battleaxe.gif")));
    maps.viewer.Load();
    QCOMPARE(maps.viewer.mapNames().at(15), QStringLiteral("wake"));
    QCOMPARE(maps.panes.calls,
             QStringList({QStringLiteral("hide stratBox"), QStringLiteral("show mapbox"),
                          QStringLiteral("problem battleaxe.gif: file not found")}));
}

void TestViewer::refresh_data()
{
    QTest::addColumn<int>("map");
    QTest::addColumn<int>("view");
    QTest::addColumn<QStringList>("calls");
    for (int map = 0; map < velkor::core::mapCount; ++map) {
        const QByteArray key = mapKey(map).toLatin1();
        QTest::addRow("%s map", key.constData())
            << map << 0
            << QStringList({QStringLiteral("picture ") + mapKey(map), QStringLiteral("show mapbox"),
                            QStringLiteral("hide stratBox")});
        QTest::addRow("%s axis", key.constData())
            << map << 1
            << QStringList({QStringLiteral("text ") + QString::fromLatin1(axisNotes(map)),
                            QStringLiteral("show stratBox")});
        QTest::addRow("%s allied", key.constData())
            << map << 2
            << QStringList({QStringLiteral("text ") + QString::fromLatin1(alliedNotes(map)),
                            QStringLiteral("show stratBox")});
    }
}

// Each view touches only its own pane: view 0 loads the current map's
// picture and leaves the text alone; views 1 and 2 fill the text before
// showing it and leave the picture as it was.
void TestViewer::refresh()
{
    QFETCH(int, map);
    QFETCH(int, view);
    QFETCH(QStringList, calls);
    ViewerOnMaps maps;
    maps.open(map, view);

    maps.viewer.RefreshView();

    QCOMPARE(maps.panes.calls, calls);
    QCOMPARE(maps.viewer.mapIndex(), map);
    QCOMPARE(maps.viewer.viewMode(), view);
}

void TestViewer::pictureProblem_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<QString>("problem");
    QTest::newRow("missing") << QByteArray() << QStringLiteral("bulge.gif: file not found");
    QTest::newRow("text file") << QByteArray("Not a picture at all.\r\n")
                               << QStringLiteral("bulge.gif: not a picture");
}

// A picture that cannot be loaded is said in the picture pane; the program
// goes on, and the same map's notes still work.
void TestViewer::pictureProblem()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, problem);
    ViewerOnMaps maps;
    maps.folder.remove(QStringLiteral("bulge.gif"));
    if (!content.isEmpty())
        maps.folder.write(QStringLiteral("bulge.gif"), content);
    maps.open();

    maps.viewer.selectMap(3);
    QCOMPARE(maps.panes.calls,
             QStringList({QStringLiteral("problem ") + problem, QStringLiteral("show mapbox"),
                          QStringLiteral("hide stratBox")}));

    maps.panes.calls.clear();
    maps.viewer.selectView(1);
    QCOMPARE(maps.panes.refreshes(),
             QStringList(QStringLiteral("text ") + QString::fromLatin1(axisNotes(3))));
}

void TestViewer::readTextFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("result");

    const QString notFound = QStringLiteral("axis_kursk.txt Not Found");
    QTest::newRow("whole file") << QStringLiteral("file")
                                << QByteArray("Line one\r\n\r\nLine three\r\n")
                                << QStringLiteral("Line one\r\n\r\nLine three\r\n");
    QTest::newRow("lone CR kept") << QStringLiteral("file") << QByteArray("a\rb\r\n")
                                  << QStringLiteral("a\rb\r\n");
    // What Windows' Notepad saves as "Unicode": letters, not NULs.
    QTest::newRow("UTF-16 LE with its mark")
        << QStringLiteral("file") << QByteArray("\xff\xfeH\0\xe9\0\xac\x20\r\0\n\0", 12)
        << QStringLiteral("H\u00e9\u20ac\r\n");
    QTest::newRow("UTF-16 BE with its mark")
        << QStringLiteral("file") << QByteArray("\xfe\xff\0H\0\xe9\x20\xac\0\r\0\n", 12)
        << QStringLiteral("H\u00e9\u20ac\r\n");
    // Reading zero bytes counts as a successful read.
    QTest::newRow("empty file") << QStringLiteral("file") << QByteArray() << QString();
    QTest::newRow("missing") << QStringLiteral("missing") << QByteArray() << notFound;
    posixRow("dangling link") << QStringLiteral("dangling") << QByteArray() << notFound;
    // A file that is there but cannot be read says why.
    QTest::newRow("folder") << QStringLiteral("folder") << QByteArray()
                            << QStringLiteral("axis_kursk.txt: is a folder");
    posixRow("fifo") << QStringLiteral("fifo") << QByteArray()
                     << QStringLiteral("axis_kursk.txt: not a regular file");
    posixRow("link to /dev/zero") << QStringLiteral("zero") << QByteArray()
                                  << QStringLiteral("axis_kursk.txt: not a regular file");
}

// Never raises: the whole file; its name followed by " Not Found" when there
// is no such file; its name and the reason when it cannot be read.
void TestViewer::readTextFile()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(QString, result);
    ViewerOnMaps maps;
    const QString name = QStringLiteral("axis_kursk.txt");
    QVERIFY(maps.folder.remove(name));
    if (kind == QLatin1String("file"))
        maps.folder.write(name, content);
    else if (kind != QLatin1String("missing"))
        makeHostileFile(kind, maps.folder.filePath(name));

    QCOMPARE(maps.viewer.ReadTextFile(name), result);

    maps.open();
    maps.viewer.selectMap(9);
    maps.panes.calls.clear();
    maps.viewer.selectView(1);
    // The words for a file that is missing or cannot be read are the pane's
    // placeholder, no notes.
    const QStringList shown =
        kind != QLatin1String("file")
            ? QStringList({QStringLiteral("placeholder ") + result, QStringLiteral("text ")})
            : QStringList({QStringLiteral("text ") + result});
    QCOMPARE(maps.panes.calls, shown + QStringList(QStringLiteral("show stratBox")));
}

void TestViewer::menuCommands()
{
    ViewerOnMaps maps;
    maps.folder.remove(QStringLiteral("allied_wake.txt"));
    maps.open();

    // The menu lists Bulge before Bocage; the items set the catalogue index.
    maps.viewer.selectMap(3);
    QCOMPARE(maps.viewer.mapIndex(), 3);
    QCOMPARE(maps.panes.refreshes(), QStringList(QStringLiteral("picture bulge")));

    maps.panes.calls.clear();
    maps.viewer.selectView(2);
    QCOMPARE(maps.viewer.viewMode(), 2);
    QCOMPARE(maps.panes.refreshes(),
             QStringList(QStringLiteral("text ") + QString::fromLatin1(alliedNotes(3))));

    // Changing map in a tactics view changes only the text.
    maps.panes.calls.clear();
    maps.viewer.selectMap(15);
    QCOMPARE(maps.panes.calls,
             QStringList({QStringLiteral("placeholder allied_wake.txt Not Found"),
                          QStringLiteral("text "), QStringLiteral("show stratBox")}));

    // Mods > Map switches the panes only; the picture is the one bulge left.
    maps.panes.calls.clear();
    maps.viewer.ShowMap();
    QCOMPARE(maps.panes.calls,
             QStringList({QStringLiteral("show mapbox"), QStringLiteral("hide stratBox")}));
    QCOMPARE(maps.viewer.viewMode(), 2);

    // The next map choice shows notes again, not a picture.
    maps.panes.calls.clear();
    maps.viewer.selectMap(2);
    QCOMPARE(maps.panes.refreshes(),
             QStringList(QStringLiteral("text ") + QString::fromLatin1(alliedNotes(2))));

    // Choosing the same view again reads the file again, and throws away
    // edits only when the user says so.
    maps.panes.text = QStringLiteral("unsaved edit");
    maps.panes.calls.clear();
    maps.viewer.selectView(2);
    const QStringList question{
        QStringLiteral("Discard your unsaved changes to allied_bocage.txt?")};
    QCOMPARE(maps.panes.asked, question);
    QCOMPARE(maps.panes.calls, QStringList());
    QCOMPARE(maps.panes.text, QStringLiteral("unsaved edit"));
    maps.panes.answer = true;
    maps.viewer.selectView(2);
    QCOMPARE(maps.panes.asked, question + question);
    QCOMPARE(maps.panes.text, QString::fromLatin1(alliedNotes(2)));
    QVERIFY(!maps.panes.unsavedMark);
    // Without edits it reads the file again and asks nothing.
    maps.viewer.selectView(2);
    QCOMPARE(maps.panes.asked.size(), 2);
}

void TestViewer::mapNameOutOfRange_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("inRange");
    QTest::newRow("0") << 0 << true;
    QTest::newRow("15") << 15 << true;
    QTest::newRow("-1") << -1 << false;
    QTest::newRow("16") << 16 << false;
    QTest::newRow("-32768") << -32768 << false;
    QTest::newRow("32767") << 32767 << false;
}

void TestViewer::mapNameOutOfRange()
{
    QFETCH(int, index);
    QFETCH(bool, inRange);
    FakePanes panes;
    TempFolder kept;
    velkor::platform::UnsavedNotesStore unsaved(kept.path());
    Viewer viewer(panes, unsaved);
    viewer.Load();
    for (std::size_t i = 0; i < viewer.mapNames().size(); ++i)
        QCOMPARE(viewer.mapNames()[i], mapKey(static_cast<int>(i)));
    try {
        const QString& name = viewer.mapName(static_cast<std::int16_t>(index));
        QVERIFY2(inRange, "no error raised");
        QCOMPARE(name, mapKey(index));
    } catch (const Error& error) {
        QVERIFY2(!inRange, qPrintable(error.message()));
        QCOMPARE(error.number(), int(Error::SubscriptOutOfRange));
    }
}

QTEST_MAIN(TestViewer)
#include "tst_viewer.moc"
