// 16-bit arithmetic with overflow detection: the edges of the range.

#include "platform/error.h"
#include "platform/int16.h"

#include <QTest>

using velkor::platform::Error;

// Data-driven check of add16, sub16 and mod16: each row names an operator, two operands, the
// expected result and the expected error number.
class TestInt16 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void arithmetic_data();
    void arithmetic();
};

void TestInt16::arithmetic_data()
{
    QTest::addColumn<char>("op");
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("result"); // ignored where it overflows
    QTest::addColumn<int>("error");  // 0: none

    const int overflow = Error::Overflow;
    QTest::newRow("15 + 1") << '+' << 15 << 1 << 16 << 0;
    QTest::newRow("32766 + 1") << '+' << 32766 << 1 << 32767 << 0;
    QTest::newRow("32767 + 1") << '+' << 32767 << 1 << 0 << overflow;
    QTest::newRow("-32768 + -1") << '+' << -32768 << -1 << 0 << overflow;
    QTest::newRow("32767 + -32768") << '+' << 32767 << -32768 << -1 << 0;
    QTest::newRow("0 - 1") << '-' << 0 << 1 << -1 << 0;
    QTest::newRow("-32767 - 1") << '-' << -32767 << 1 << -32768 << 0;
    QTest::newRow("-32768 - 1") << '-' << -32768 << 1 << 0 << overflow;
    // 0 - (-32768) would be 32768, one past the largest 16-bit value.
    QTest::newRow("0 - -32768") << '-' << 0 << -32768 << 0 << overflow;
    QTest::newRow("32767 - -1") << '-' << 32767 << -1 << 0 << overflow;
    QTest::newRow("3 mod 3") << '%' << 3 << 3 << 0 << 0;
    // The quotient 32768 does not fit, but the row expects a remainder of 0 with no error.
    QTest::newRow("-32768 mod -1") << '%' << -32768 << -1 << 0 << 0;
    QTest::newRow("1 mod 0") << '%' << 1 << 0 << 0 << int(Error::DivisionByZero);
}

void TestInt16::arithmetic()
{
    QFETCH(char, op);
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(int, result);
    QFETCH(int, error);
    // Every operand in the table lies within the 16-bit range, so these casts keep the values.
    const auto x = static_cast<std::int16_t>(a);
    const auto y = static_cast<std::int16_t>(b);
    try {
        // Any operator other than '+' or '-' goes to mod16.
        const std::int16_t got = op == '+'   ? velkor::platform::add16(x, y)
                                 : op == '-' ? velkor::platform::sub16(x, y)
                                             : velkor::platform::mod16(x, y);
        // A row that expects an error fails here if the call returned normally.
        QVERIFY2(error == 0, "no error raised");
        QCOMPARE(int{got}, result);
    } catch (const Error& raised) {
        // A row with error 0 reaches this only when a call raised, and then compares the raised
        // number with 0.
        QCOMPARE(raised.number(), error);
    }
}

QTEST_GUILESS_MAIN(TestInt16)
#include "tst_int16.moc"
