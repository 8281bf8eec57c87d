// One keypad tick after another against a scripted key source: which answers
// count, the order of the three keys, wrapping, and one refresh per hit.

#include "tests/support/maps.h"

#include "core/viewer.h"
#include "platform/os/keystate.h"

#include <QTest>

using namespace velkor::testsupport;

namespace {

// What the key source answers for keypad +, - and * at one tick.
struct Tick
{
    quint16 add = 0;
    quint16 subtract = 0;
    quint16 multiply = 0;
};
using Ticks = QList<Tick>;

constexpr quint16 hit = 0x8001;    // down now, pressed since the last query
constexpr quint16 held = 0x8000;   // down, no new press
constexpr quint16 tapped = 0x0001; // pressed and released between ticks

class ScriptedKeys : public velkor::os::KeyState
{
public:
    explicit ScriptedKeys(Ticks ticks) : m_ticks(std::move(ticks)) {}

    int tick = 0;
    QList<int> asked;

    std::int16_t GetAsyncKeyState(int virtualKey) override
    {
        asked << virtualKey;
        const Tick& now = m_ticks.at(tick);
        quint16 answer = 0;
        if (virtualKey == velkor::os::vkAdd)
            answer = now.add;
        else if (virtualKey == velkor::os::vkSubtract)
            answer = now.subtract;
        else if (virtualKey == velkor::os::vkMultiply)
            answer = now.multiply;
        return static_cast<std::int16_t>(answer);
    }

private:
    Ticks m_ticks;
};

QString picture(int map)
{
    return QStringLiteral("picture ") + mapKey(map);
}
QString axis(int map)
{
    return QStringLiteral("text ") + QString::fromLatin1(axisNotes(map));
}
QString allied(int map)
{
    return QStringLiteral("text ") + QString::fromLatin1(alliedNotes(map));
}

} // namespace

Q_DECLARE_METATYPE(Ticks)

class TestKeypadPoll : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ticks_data();
    void ticks();
};

void TestKeypadPoll::ticks_data()
{
    QTest::addColumn<int>("map");
    QTest::addColumn<int>("view");
    QTest::addColumn<Ticks>("script");
    QTest::addColumn<int>("endMap");
    QTest::addColumn<int>("endView");
    QTest::addColumn<QStringList>("refreshes");

    QTest::newRow("+ pressed and held to the tick")
        << 0 << 0 << Ticks{{hit, 0, 0}} << 1 << 0 << QStringList{picture(1)};
    QTest::newRow("+ still held at the next tick")
        << 0 << 0 << Ticks{{hit, 0, 0}, {held, 0, 0}, {held, 0, 0}} << 1 << 0
        << QStringList{picture(1)};
    QTest::newRow("+ pressed again at each tick")
        << 1 << 1 << Ticks{{hit, 0, 0}, {hit, 0, 0}} << 3 << 1 << QStringList{axis(2), axis(3)};
    QTest::newRow("+ tapped between ticks")
        << 0 << 0 << Ticks{{tapped, 0, 0}} << 0 << 0 << QStringList();
    QTest::newRow("- tapped, then held without a new press")
        << 6 << 2 << Ticks{{0, tapped, 0}, {0, held, 0}} << 6 << 2 << QStringList();
    QTest::newRow("* tapped between ticks")
        << 6 << 2 << Ticks{{0, 0, tapped}} << 6 << 2 << QStringList();
    QTest::newRow("- steps back") << 5 << 1 << Ticks{{0, hit, 0}} << 4 << 1 << QStringList{axis(4)};
    QTest::newRow("+ wraps from wake to battleaxe")
        << 15 << 0 << Ticks{{hit, 0, 0}} << 0 << 0 << QStringList{picture(0)};
    QTest::newRow("- wraps from battleaxe to wake")
        << 0 << 1 << Ticks{{0, hit, 0}} << 15 << 1 << QStringList{axis(15)};
    QTest::newRow("* cycles 0 to 1 to 2")
        << 9 << 0 << Ticks{{0, 0, hit}, {0, 0, hit}} << 9 << 2 << QStringList{axis(9), allied(9)};
    // Back to the map view, the current map's picture is loaded afresh (the
    // pane still had battleaxe's from the load step).
    QTest::newRow("* from 2 back to the map view")
        << 4 << 2 << Ticks{{0, 0, hit}} << 4 << 0 << QStringList{picture(4)};
    QTest::newRow("+ and * in one tick: next map, then next view")
        << 0 << 0 << Ticks{{hit, 0, hit}} << 1 << 1 << QStringList{picture(1), axis(1)};
    QTest::newRow("+ and - in one tick cancel but refresh twice")
        << 7 << 2 << Ticks{{hit, hit, 0}} << 7 << 2 << QStringList{allied(8), allied(7)};
    QTest::newRow("all three at wake in the allied view")
        << 15 << 2 << Ticks{{hit, hit, hit}} << 15 << 0
        << QStringList{allied(0), allied(15), picture(15)};
}

void TestKeypadPoll::ticks()
{
    QFETCH(int, map);
    QFETCH(int, view);
    QFETCH(Ticks, script);
    QFETCH(int, endMap);
    QFETCH(int, endView);
    QFETCH(QStringList, refreshes);

    ViewerOnMaps maps;
    maps.open(map, view);

    ScriptedKeys keys(script);
    QList<int> expectedQueries;
    for (keys.tick = 0; keys.tick < script.size(); ++keys.tick) {
        maps.viewer.pollKeypad(keys);
        expectedQueries << velkor::os::vkAdd << velkor::os::vkSubtract << velkor::os::vkMultiply;
    }

    QCOMPARE(maps.viewer.mapIndex(), endMap);
    QCOMPARE(maps.viewer.viewMode(), endView);
    QCOMPARE(maps.panes.refreshes(), refreshes);
    // All three keys are asked at every tick, in this order, also after a hit.
    QCOMPARE(keys.asked, expectedQueries);
}

QTEST_MAIN(TestKeypadPoll)
#include "tst_keypad_poll.moc"
