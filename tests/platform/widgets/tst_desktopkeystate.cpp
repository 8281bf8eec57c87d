// The desktop key source where Qt runs without one (here offscreen): every
// key answers 0, and the program says so once on standard error.

#include "platform/widgets/desktopkeystate.h"

#include <QGuiApplication>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <unistd.h>

class DesktopKeyStateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void offscreenAnswersZeroAndSaysSoOnce()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));

        // Standard error goes to a file while the key sources are made.
        QTemporaryFile err;
        QVERIFY(err.open());
        std::fflush(stderr);
        const int saved = ::dup(STDERR_FILENO);
        QVERIFY(saved >= 0);
        QVERIFY(::dup2(err.handle(), STDERR_FILENO) >= 0);
        auto first = velkor::platform::createDesktopKeyState();
        auto second = velkor::platform::createDesktopKeyState();
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);

        QVERIFY(first && second);
        for (int vk : {velkor::os::vkAdd, velkor::os::vkSubtract, velkor::os::vkMultiply}) {
            QCOMPARE(first->GetAsyncKeyState(vk), 0);
            QCOMPARE(second->GetAsyncKeyState(vk), 0);
        }
        err.seek(0);
        QCOMPARE(err.readAll(), QByteArray("velkor: keypad switching is unavailable on the "
                                           "\"offscreen\" display\n"));
    }
};

QTEST_MAIN(DesktopKeyStateTest)
#include "tst_desktopkeystate.moc"
