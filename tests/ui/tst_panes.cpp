// The two panes on their own: the text pane gives back exactly the notes it
// was given, the picture pane draws the picture unscaled inside its border
// and never a stale one after a failed load.

#include "picturepane.h"
#include "textpane.h"

#include <QTest>

using velkor::ui::PicturePane;
using velkor::ui::TextPane;

namespace {

const QSize paneSize{516, 624};
const QRect inner{2, 2, 512, 620};

// Every pixel a colour of its own, so a shift or a scale shows.
QImage pattern(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x & 0xff, y & 0xff, ((x >> 8) << 4 | (y >> 8)) + 40));
    return image;
}

QImage grabPane(PicturePane& pane)
{
    return pane.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestPanes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textRoundTrip_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("expected");

        const auto same = [](const char* name, const QString& text) {
            QTest::newRow(name) << text << text;
        };
        same("lines", QStringLiteral("Hold the ridge.\r\nFlank at dawn."));
        same("trailing line end", QStringLiteral("Hold the ridge.\r\n"));
        same("blank lines", QStringLiteral("\r\nFirst\r\n\r\n\r\nLast\r\n\r\n"));
        same("no-break space", QStringLiteral("Tiger\u00a0II at the\u00a0bridge\r\n"));
        same("Windows-1252 letters", QStringLiteral("Caf\u00e9 \u20ac5 \u2013 \u201cgo\u201d\r\n"));
        same("tabs and spaces", QStringLiteral("\tA:  left\t\r\n  B: right  \r\n"));
        same("empty", QString());
        same("only a line end", QStringLiteral("\r\n"));
        QTest::newRow("LF in, CR LF out")
            << QStringLiteral("Hold\nthe ridge\n") << QStringLiteral("Hold\r\nthe ridge\r\n");
    }

    void textRoundTrip()
    {
        QFETCH(QString, given);
        QFETCH(QString, expected);
        TextPane pane;
        pane.setText(QStringLiteral("Text1"));
        pane.setText(given);
        QCOMPARE(pane.text(), expected);
    }

    void typedLinesEndWithCrLf()
    {
        TextPane pane;
        pane.setText(QString());
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QTest::keyClicks(&pane, QStringLiteral("Hold"));
        QTest::keyClick(&pane, Qt::Key_Return);
        QTest::keyClick(&pane, Qt::Key_Return);
        QTest::keyClicks(&pane, QStringLiteral("Go"));
        // Shift+Enter breaks the line like Enter, not with U+2028.
        QTest::keyClick(&pane, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(&pane, QStringLiteral("Now"));
        QCOMPARE(pane.text(), QStringLiteral("Hold\r\n\r\nGo\r\nNow"));
    }

    void pictureDrawnUnscaledAtInnerTopLeft_data()
    {
        QTest::addColumn<QSize>("pictureSize");
        QTest::newRow("inner size") << inner.size();
        QTest::newRow("larger: clipped") << QSize(700, 800);
        QTest::newRow("smaller: not stretched") << QSize(100, 50);
    }

    void pictureDrawnUnscaledAtInnerTopLeft()
    {
        QFETCH(QSize, pictureSize);
        PicturePane pane;
        pane.resize(paneSize);
        const QImage picture = pattern(pictureSize);
        pane.setPicture(picture);
        QCOMPARE(pane.size(), paneSize);
        QCOMPARE(pane.contentsRect(), inner);

        const QImage shown = grabPane(pane);
        const QRect visible =
            QRect(QPoint(0, 0), pictureSize).intersected(QRect(QPoint(0, 0), inner.size()));
        for (const QPoint& p : {visible.topLeft(), visible.topRight(), visible.bottomLeft(),
                                visible.bottomRight(), visible.center(), QPoint(37, 29)})
            QCOMPARE(shown.pixel(inner.topLeft() + p), picture.pixel(p));

        // Nothing of the picture on the border or outside its own size.
        for (const QPoint& p : {QPoint(0, 0), QPoint(1, 1), QPoint(514, 2), QPoint(515, 623),
                                QPoint(2, 622), QPoint(300, 623)}) {
            const QPoint inPicture = p - inner.topLeft();
            if (QRect(QPoint(0, 0), pictureSize).contains(inPicture))
                QVERIFY2(shown.pixel(p) != picture.pixel(inPicture),
                         qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
        }
        if (pictureSize.width() < inner.width()) {
            const QRgb beside =
                shown.pixel(inner.left() + pictureSize.width() + 5, inner.top() + 5);
            const QRgb below =
                shown.pixel(inner.left() + 5, inner.top() + pictureSize.height() + 5);
            QCOMPARE(beside, below);
            QCOMPARE(beside, shown.pixel(inner.center()));
        }
    }

    void problemReplacesPicture()
    {
        PicturePane pane;
        pane.resize(paneSize);
        const QImage picture = pattern(inner.size());
        pane.setPicture(picture);
        const QString problem = QStringLiteral("bulge.gif: file not found");
        pane.setProblem(problem);
        QVERIFY(pane.picture().isNull());
        QCOMPARE(pane.problem(), problem);

        // The old picture is gone: the inner area is plain but for the line.
        const QImage shown = grabPane(pane);
        const QRgb plain = shown.pixel(inner.center());
        int picturePixels = 0;
        int lineArea = 0;
        for (int y = 0; y < inner.height(); y += 3) {
            for (int x = 0; x < inner.width(); x += 3) {
                const QRgb colour = shown.pixel(inner.topLeft() + QPoint(x, y));
                picturePixels += colour == picture.pixel(x, y);
                if (colour != plain) {
                    QVERIFY2(y < 60, qPrintable(QStringLiteral("ink at %1,%2").arg(x).arg(y)));
                    ++lineArea;
                }
            }
        }
        QVERIFY(lineArea > 0);
        QVERIFY(picturePixels < 50);

        // A picture that loads again replaces the line.
        pane.setPicture(picture);
        QVERIFY(pane.problem().isEmpty());
        QCOMPARE(grabPane(pane).pixel(inner.topLeft() + QPoint(5, 5)), picture.pixel(5, 5));
    }
};

QTEST_MAIN(TestPanes)
#include "tst_panes.moc"
