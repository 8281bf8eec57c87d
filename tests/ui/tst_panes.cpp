// The two panes on their own: the text pane gives back exactly the notes it
// was given, the picture pane draws the picture unscaled inside its border
// and never a stale one after a failed load.

#include "ui/picturepane.h"
#include "ui/textpane.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QTest>

using velkor::ui::PicturePane;
using velkor::ui::TextPane;

namespace {

// The pane is 4 pixels wider and taller than the inner area, so the inner area leaves a 2-pixel
// border on every side, starting at (2, 2).
const QSize paneSize{516, 624};
const QRect inner{2, 2, 512, 620};

// Every pixel a colour of its own, so a shift or a scale shows.
QImage pattern(const QSize& size)
{
    // Red is the low byte of x and green the low byte of y. Blue packs the high bits of x and y,
    // so no two pixels share a colour up to 4096 by 4096. For example, (300, 5) gives red 44,
    // green 5 and blue (1 << 4 | 0) + 40 = 56. Blue is never below 40.
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x & 0xff, y & 0xff, ((x >> 8) << 4 | (y >> 8)) + 40));
    return image;
}

QImage grabPane(PicturePane& pane)
{
    // Converting to RGB32 puts the grabbed pixels in the same format as the pattern image, so
    // pixel() values can be compared directly.
    return pane.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestPanes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textRoundTrip_data()
    {
        // Each row's text must come back from text() character for character, line ends included.
        QTest::addColumn<QString>("text");

        // Every line keeps its own line end, whatever it is.
        QTest::newRow("CR LF lines") << QStringLiteral("Hold the ridge.\r\nFlank at dawn.");
        QTest::newRow("trailing line end") << QStringLiteral("Hold the ridge.\r\n");
        QTest::newRow("blank lines") << QStringLiteral("\r\nFirst\r\n\r\n\r\nLast\r\n\r\n");
        QTest::newRow("LF") << QStringLiteral("Hold\nthe ridge\n");
        QTest::newRow("CR") << QStringLiteral("Hold\rthe ridge\r");
        QTest::newRow("mixed") << QStringLiteral("a\r\nb\nc\rd\n\r\ne");
        QTest::newRow("CR CR LF") << QStringLiteral("a\r\r\nb\r\n");
        QTest::newRow("LF CR") << QStringLiteral("a\n\rb");
        QTest::newRow("U+2029") << QStringLiteral("a\u2029b\r\n");
        QTest::newRow("U+FDD0 and U+FDD1") << QStringLiteral("a\uFDD0b\uFDD1\r\n");
        QTest::newRow("U+2028 stays in its line") << QStringLiteral("a\u2028b\r\n");
        QTest::newRow("no-break space") << QStringLiteral("Tiger\u00a0II at the\u00a0bridge\r\n");
        QTest::newRow("Windows-1252 letters")
            << QStringLiteral("Caf\u00e9 \u20ac5 \u2013 \u201cgo\u201d\r\n");
        QTest::newRow("tabs and spaces") << QStringLiteral("\tA:  left\t\r\n  B: right  \r\n");
        QTest::newRow("empty") << QString();
        QTest::newRow("only a line end") << QStringLiteral("\r\n");
        // The line is more than three times blockLimit with no break point, so the pane has to
        // split it into blocks and still give it back as one line.
        QTest::newRow("one long line, no spaces")
            << QString(3 * TextPane::blockLimit + 17, QLatin1Char('x')) + QStringLiteral("\n");
        // The words are repeated until the line is at least five blockLimits long. The emoji is a
        // surrogate pair, so a block split can fall next to one.
        QString words;
        while (words.size() < 5 * TextPane::blockLimit)
            words += QStringLiteral("hold the ridge \U0001F600 ");
        QTest::newRow("long line of words and surrogate pairs")
            << words + QStringLiteral("\r\nend");
    }

    void textRoundTrip()
    {
        QFETCH(QString, text);
        TextPane pane;
        // Text is set first so that the second setText has to replace it; with the empty row,
        // nothing of it may remain.
        pane.setText(QStringLiteral("Text1"));
        pane.setText(text);
        QCOMPARE(pane.text(), text);
    }

    void typedLinesEndWithCrLf()
    {
        TextPane pane;
        // Starting from empty text means every line end in the result was typed here.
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
        // Each Enter ends its line with CR LF, and the last line has no line end because none was
        // typed.
        QCOMPARE(pane.text(), QStringLiteral("Hold\r\n\r\nGo\r\nNow"));
    }

    // Edits change the line ends they touch and no other.
    void editsKeepOtherLineEnds_data()
    {
        QTest::addColumn<QString>("text");
        // A position in the pane's document, where each line end counts as one position, so 1 in
        // "a\nb\n" is just after a.
        QTest::addColumn<int>("cursor"); // where the edit starts
        // Typed; '|' is Enter, '<' Backspace, '>' Delete, '\u2190' Left,
        // '\u00bb' Shift+Right, '~' Undo, '^' Redo, '#' paste "x\r\ny".
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("expected");

        // The line broken ends in CR LF; the new line ends as it did.
        QTest::newRow("line typed between two LF lines")
            << QStringLiteral("a\nb\n") << 1 << QStringLiteral("|x")
            << QStringLiteral("a\r\nx\nb\n");
        QTest::newRow("a break typed after an LF line, then Backspace")
            << QStringLiteral("a\nb\n") << 1 << QStringLiteral("|<") << QStringLiteral("a\nb\n");
        QTest::newRow("a break typed after a CR line, then Delete")
            << QStringLiteral("a\rb\n") << 1 << QStringLiteral("|\u2190>")
            << QStringLiteral("a\rb\n");
        QTest::newRow("a break typed after an LF line, then undone")
            << QStringLiteral("a\nb\n") << 1 << QStringLiteral("|~") << QStringLiteral("a\nb\n");
        QTest::newRow("lines pasted after an LF line")
            << QStringLiteral("a\nb\n") << 1 << QStringLiteral("#")
            << QStringLiteral("ax\r\ny\nb\n");
        QTest::newRow("lines pasted after an LF line, then undone")
            << QStringLiteral("a\nb\n") << 1 << QStringLiteral("#~") << QStringLiteral("a\nb\n");
        QTest::newRow("mixed line ends, Undo right after they are shown")
            << QStringLiteral("a\r\nb\nc\rd\n") << 0 << QStringLiteral("~")
            << QStringLiteral("a\r\nb\nc\rd\n");
        QTest::newRow("letter typed into an LF line")
            << QStringLiteral("a\nb\n") << 1 << QStringLiteral("y") << QStringLiteral("ay\nb\n");
        QTest::newRow("lines joined: the joined line ends as the second did")
            << QStringLiteral("a\nb\rc") << 2 << QStringLiteral("<") << QStringLiteral("ab\rc");
        QTest::newRow("lines joined by Delete")
            << QStringLiteral("a\r\nb\nc") << 1 << QStringLiteral(">") << QStringLiteral("ab\nc");
        // Undo gives back the line ends it takes back, and Redo joins again.
        QTest::newRow("lines joined, then undone")
            << QStringLiteral("a\nb\rc") << 2 << QStringLiteral("<~") << QStringLiteral("a\nb\rc");
        QTest::newRow("lines joined, undone, then redone")
            << QStringLiteral("a\r\nb\nc") << 1 << QStringLiteral(">~^") << QStringLiteral("ab\nc");
        QTest::newRow("three lines cut down to one")
            << QStringLiteral("a\nb\rc\r\nd") << 1 << QStringLiteral("\u00bb\u00bb\u00bb\u00bb<")
            << QStringLiteral("a\r\nd");
        QTest::newRow("three lines cut down to one, then undone")
            << QStringLiteral("a\nb\rc\r\nd") << 1 << QStringLiteral("\u00bb\u00bb\u00bb\u00bb<~")
            << QStringLiteral("a\nb\rc\r\nd");
        // Two blockLimits of x fill two blocks exactly.
        const QString longLine(2 * TextPane::blockLimit, QLatin1Char('x'));
        QTest::newRow("long line: joining its blocks keeps the line end after it")
            << longLine + QStringLiteral("\nnext") << int(TextPane::blockLimit + 1)
            << QStringLiteral("<<")
            << longLine.left(longLine.size() - 1) + QStringLiteral("\nnext");
        // The joint between the blocks of a long line is no character: Delete
        // there removes the line's next one, whole if it is a surrogate pair.
        QTest::newRow("long line: Delete at its hidden joint")
            << longLine + QStringLiteral("\nnext") << int(TextPane::blockLimit)
            << QStringLiteral(">") << longLine.left(longLine.size() - 1) + QStringLiteral("\nnext");
        // Two Deletes at the joint remove two x, and the CR LF after the line stays.
        QTest::newRow("long line: Delete twice at its hidden joint")
            << longLine + QStringLiteral("\r\n") << int(TextPane::blockLimit)
            << QStringLiteral(">>") << longLine.left(longLine.size() - 2) + QStringLiteral("\r\n");
        // The surrogate pair starts at index blockLimit - 1, right at the end of the first block.
        const QString beforePair(TextPane::blockLimit - 1, QLatin1Char('x'));
        QTest::newRow("long line: Delete at its joint, a surrogate pair after it")
            << beforePair + QStringLiteral("\U0001F600yyy\n") << int(beforePair.size())
            << QStringLiteral(">") << beforePair + QStringLiteral("yyy\n");
        // Enter typed inside a long line ends the first part in CR LF, and the rest keeps the
        // line's LF.
        QTest::newRow("long line: a break typed into it")
            << longLine + QStringLiteral("\n") << 10 << QStringLiteral("|")
            << longLine.left(10) + QStringLiteral("\r\n") + longLine.mid(10) + QStringLiteral("\n");
    }

    void editsKeepOtherLineEnds()
    {
        QFETCH(QString, text);
        QFETCH(int, cursor);
        QFETCH(QString, keys);
        QFETCH(QString, expected);
        TextPane pane;
        pane.setText(text);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        // The cursor is placed in the pane's document coordinates, where a line end counts as one
        // position.
        QTextCursor at = pane.textCursor();
        at.setPosition(cursor);
        pane.setTextCursor(at);
        for (const QChar key : keys) {
            if (key == QLatin1Char('|'))
                QTest::keyClick(&pane, Qt::Key_Return);
            else if (key == QLatin1Char('<'))
                QTest::keyClick(&pane, Qt::Key_Backspace);
            else if (key == QLatin1Char('>'))
                QTest::keyClick(&pane, Qt::Key_Delete);
            else if (key == QChar(u'\u2190'))
                QTest::keyClick(&pane, Qt::Key_Left);
            else if (key == QChar(u'\u00bb'))
                QTest::keyClick(&pane, Qt::Key_Right, Qt::ShiftModifier);
            else if (key == QLatin1Char('~'))
                QTest::keySequence(&pane, QKeySequence::Undo);
            else if (key == QLatin1Char('^'))
                QTest::keySequence(&pane, QKeySequence::Redo);
            else if (key == QLatin1Char('#')) {
                // The clipboard is set each time, just before Paste, so the pasted text is always
                // known.
                QGuiApplication::clipboard()->setText(QStringLiteral("x\r\ny"));
                QTest::keySequence(&pane, QKeySequence::Paste);
            } else
                QTest::keyClicks(&pane, QString(key));
        }
        // Any character with no meaning in the key table is typed as itself, as the y row does.
        QCOMPARE(pane.text(), expected);
    }

    // Keypad +, - and * switch maps and views: pressed or held, they type
    // nothing into the notes, where a character would stay behind as an
    // edit nobody meant. The main keyboard's type, and so do other keypad
    // keys.
    void keypadSwitchKeysNotTyped_data()
    {
        // Each row sends one press and one release by hand. The hand-built events let the keypad
        // modifier and the auto-repeat flag be set freely.
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("keypad");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<QString>("typed");

        // Rows whose typed text is empty expect the pane to swallow the key. The other rows expect
        // its character to be appended.
        QTest::newRow("keypad + pressed") << int(Qt::Key_Plus) << true << false << "";
        QTest::newRow("keypad - pressed") << int(Qt::Key_Minus) << true << false << "";
        QTest::newRow("keypad * pressed") << int(Qt::Key_Asterisk) << true << false << "";
        QTest::newRow("keypad + repeated") << int(Qt::Key_Plus) << true << true << "";
        QTest::newRow("keypad - repeated") << int(Qt::Key_Minus) << true << true << "";
        QTest::newRow("keypad * repeated") << int(Qt::Key_Asterisk) << true << true << "";
        QTest::newRow("+ of the main keys") << int(Qt::Key_Plus) << false << false << "+";
        QTest::newRow("* of the main keys repeated")
            << int(Qt::Key_Asterisk) << false << true << "*";
        QTest::newRow("keypad 5 repeated") << int(Qt::Key_5) << true << true << "5";
    }

    void keypadSwitchKeysNotTyped()
    {
        QFETCH(int, key);
        QFETCH(bool, keypad);
        QFETCH(bool, repeat);
        TextPane pane;
        pane.setText(QStringLiteral("a\r\n"));
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        pane.moveCursor(QTextCursor::End);
        // Qt::Key_Plus, Key_Minus, Key_Asterisk and Key_5 have the same code points as their
        // characters, so QChar{key} is the text that key would type.
        const QString text(QChar{key});
        // A repeated press arrives with the auto-repeat flag, as when the key is held down.
        QKeyEvent press(QEvent::KeyPress, key, keypad ? Qt::KeypadModifier : Qt::NoModifier, text,
                        repeat);
        QApplication::sendEvent(&pane, &press);
        QKeyEvent release(QEvent::KeyRelease, key, keypad ? Qt::KeypadModifier : Qt::NoModifier,
                          text, repeat);
        QApplication::sendEvent(&pane, &release);
        QFETCH(QString, typed);
        // The cursor was moved to the end, so a typed character lands after "a\r\n".
        QCOMPARE(pane.text(), QStringLiteral("a\r\n") + typed);
    }

    // The menus have no access keys: Alt with a letter types nothing. AltGr,
    // which Windows reports as Ctrl+Alt, types its character.
    void altLettersTypeNothing_data()
    {
        // The key is always Key_A. Only the modifiers and the event text change, so AltGr can
        // carry a character that A alone would not type.
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("typed");
        QTest::newRow("Alt+a") << int(Qt::AltModifier) << "a"
                               << "";
        QTest::newRow("Alt+Shift+a") << int(Qt::AltModifier | Qt::ShiftModifier) << "A"
                                     << "";
        QTest::newRow("AltGr+e on Windows") << int(Qt::AltModifier | Qt::ControlModifier)
                                            << QStringLiteral("\u20ac") << QStringLiteral("\u20ac");
        QTest::newRow("a") << int(Qt::NoModifier) << "a"
                           << "a";
    }

    void altLettersTypeNothing()
    {
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(QString, typed);
        TextPane pane;
        pane.setText(QString());
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        const auto mods = Qt::KeyboardModifiers(modifiers);
        // Events are built by hand because QTest::keyClick would derive the text from the key, not
        // the euro sign this row needs.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, mods, text);
        QApplication::sendEvent(&pane, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, mods, text);
        QApplication::sendEvent(&pane, &release);
        QCOMPARE(pane.text(), typed);
    }

    // After Mods > Map the notes are hidden: what is typed then must not go
    // into them, where a save would write it.
    void hiddenPaneTakesNoTyping()
    {
        QWidget window;
        window.resize(paneSize);
        // The pane is a child of a plain window. Keys sent to the window handle then reach
        // whichever widget has the focus, as real typing would.
        auto* pane = new TextPane(&window);
        pane->setGeometry(inner);
        pane->setText(QString());
        window.show();
        // Key events sent to the window handle only reach the pane once the window is active.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        pane->setFocus();
        // QTRY_VERIFY waits and retries, because the focus may arrive only after events are
        // processed.
        QTRY_VERIFY(pane->hasFocus());
        // This click checks that typing reaches the pane while it is shown, so the later checks
        // mean something.
        QTest::keyClick(window.windowHandle(), Qt::Key_A);
        QCOMPARE(pane->text(), QStringLiteral("a"));

        pane->hide();
        // Hiding the pane must also take the focus from it. Otherwise keys sent to the window
        // would still land in the notes.
        QVERIFY(!pane->hasFocus());
        QVERIFY(window.focusWidget() != pane);
        // Typed at the window, and sent to the pane itself.
        QTest::keyClick(window.windowHandle(), Qt::Key_B);
        // Sending "cd" and Return straight to the hidden pane checks that the pane itself refuses
        // them, not just that the focus moved away.
        QTest::keyClicks(pane, QStringLiteral("cd"));
        QTest::keyClick(pane, Qt::Key_Return);
        QCOMPARE(pane->text(), QStringLiteral("a"));

        // Shown again, the notes have the focus back.
        pane->show();
        QTRY_VERIFY(pane->hasFocus());
        QTest::keyClick(window.windowHandle(), Qt::Key_E);
        // Only e is added. b, cd and the Return typed while the pane was hidden left no trace.
        QCOMPARE(pane->text(), QStringLiteral("ae"));
    }

    void pictureDrawnUnscaledAtInnerTopLeft_data()
    {
        // The rows cover a picture of exactly the inner size, one larger on both axes and one
        // smaller on both.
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
        // The part of the picture that can show is limited to the inner area. For 700 by 800 it is
        // 512 by 620; for 100 by 50 it is the whole picture.
        const QRect visible =
            QRect(QPoint(0, 0), pictureSize).intersected(QRect(QPoint(0, 0), inner.size()));
        // Corners, centre and one arbitrary point must match the picture pixel for pixel, offset
        // by the border. Because every pattern pixel is unique, a shift or a scale would break the
        // match.
        for (const QPoint& p : {visible.topLeft(), visible.topRight(), visible.bottomLeft(),
                                visible.bottomRight(), visible.center(), QPoint(37, 29)})
            QCOMPARE(shown.pixel(inner.topLeft() + p), picture.pixel(p));

        // Nothing of the picture on the border or outside its own size.
        for (const QPoint& p : {QPoint(0, 0), QPoint(1, 1), QPoint(514, 2), QPoint(515, 623),
                                QPoint(2, 622), QPoint(300, 623)}) {
            // A screen point is checked only when its offset lands inside the picture. For 700 by
            // 800, (514, 2) maps to picture pixel (512, 0), which has to be clipped away and not
            // drawn on the border.
            const QPoint inPicture = p - inner.topLeft();
            if (QRect(QPoint(0, 0), pictureSize).contains(inPicture))
                QVERIFY2(shown.pixel(p) != picture.pixel(inPicture),
                         qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
        }
        // Only a narrower picture leaves background to its right. The point beside the picture,
        // the point below it and the inner centre must all share one plain colour, so the picture
        // is not stretched.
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
        // setProblem is called after a picture was set, to show that the old picture is not kept.
        pane.setProblem(problem);
        QCOMPARE(pane.accessibleDescription(), problem);

        // The old picture is gone: the inner area is plain but for the line.
        const QImage shown = grabPane(pane);
        // The inner centre is taken as the plain background colour, which the message line is
        // expected not to reach.
        const QRgb plain = shown.pixel(inner.center());
        int picturePixels = 0;
        int lineArea = 0;
        // Every third pixel is sampled in both directions: 171 columns by 207 rows, about 35,400
        // samples.
        for (int y = 0; y < inner.height(); y += 3) {
            for (int x = 0; x < inner.width(); x += 3) {
                const QRgb colour = shown.pixel(inner.topLeft() + QPoint(x, y));
                // A sample counts as picture when it equals the pattern pixel at the same offset.
                // A few chance matches are allowed by the limit below.
                picturePixels += colour == picture.pixel(x, y);
                if (colour != plain) {
                    // Anything not plain must lie in the top 60 rows of the inner area, where the
                    // message line is drawn.
                    QVERIFY2(y < 60, qPrintable(QStringLiteral("ink at %1,%2").arg(x).arg(y)));
                    ++lineArea;
                }
            }
        }
        // Some ink must be found, so the message is actually drawn and not just stored in the
        // description.
        QVERIFY(lineArea > 0);
        QVERIFY(picturePixels < 50);

        // A picture that loads again replaces the line.
        pane.setPicture(picture);
        // Setting a picture clears the problem from the accessible description as well as from the
        // screen.
        QVERIFY(pane.accessibleDescription().isEmpty());
        QCOMPARE(grabPane(pane).pixel(inner.topLeft() + QPoint(5, 5)), picture.pixel(5, 5));
    }
};

// QTEST_MAIN runs each private slot as a test, with each _data slot supplying the rows for the
// test of the same name. The .moc include is needed because TestPanes is a Q_OBJECT defined in
// this .cpp file.
QTEST_MAIN(TestPanes)
#include "tst_panes.moc"
