// Loading map pictures: what loads, and that every file that is not a usable
// picture fails at once with the file's name and the reason, without hanging
// and without a huge allocation, whatever the environment says.

#include "tests/support/fixturefiles.h"
#include "tests/support/gif.h"
#include "tests/support/processrunner.h"
#include "tests/support/system.h"

#include "platform/error.h"
#include "platform/picture.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

#include <memory>

using velkor::platform::Error;
using namespace velkor::testsupport;

namespace {

QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(10, 120, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A GIF whose header asks for a logical screen of side x side pixels, with a
// frame of one pixel: some hundred bytes that would make the decoder
// allocate side * side * 4 bytes.
QByteArray hugeScreenGif(int side)
{
    return makeGif(1, 1, qRgb(255, 0, 0), side, side);
}

} // namespace

class TestPicture : public QObject
{
    Q_OBJECT

private:
    // A fresh folder for each case.
    std::unique_ptr<TempFolder> m_folder;
    QString path(const QString& name) const { return m_folder->filePath(name); }

private Q_SLOTS:
    void init();
    void loads_data();
    void loads();
    void fails_data();
    void fails();
    void allocationLimitHoldsAgainstEnvironment_data();
    void allocationLimitHoldsAgainstEnvironment();
};

void TestPicture::init()
{
    m_folder = std::make_unique<TempFolder>();
    QVERIFY(m_folder->isValid());
}

void TestPicture::loads_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");
    QTest::newRow("GIF of a map's size") << makeGif(512, 620, qRgb(20, 60, 200)) << QSize(512, 620);
    // Some writers leave out the trailer; the frame itself is whole.
    QTest::newRow("GIF without its trailer")
        << makeGif(40, 30, qRgb(20, 60, 200)).chopped(1) << QSize(40, 30);
    QTest::newRow("PNG named .gif") << png(33, 17) << QSize(33, 17);
}

void TestPicture::loads()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    m_folder->write(QStringLiteral("x.gif"), bytes);
    const QImage picture = velkor::platform::loadPicture(path(QStringLiteral("x.gif")));
    QCOMPARE(picture.size(), size);
    QCOMPARE(QColor(picture.pixel(size.width() - 1, size.height() - 1)),
             QColor(QImage::fromData(bytes).pixel(size.width() - 1, size.height() - 1)));
}

void TestPicture::fails_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason"); // how the message after "x.gif: " starts

    const QByteArray gif = makeGif(64, 64, qRgb(200, 30, 30));
    QTest::newRow("missing") << QStringLiteral("missing") << QByteArray()
                             << QStringLiteral("file not found");
    QTest::newRow("zero bytes") << QStringLiteral("file") << QByteArray()
                                << QStringLiteral("not a picture (empty file)");
    QTest::newRow("header only") << QStringLiteral("file") << gif.left(13)
                                 << QStringLiteral("not a picture (file cut short)");
    QTest::newRow("truncated in the image data")
        << QStringLiteral("file") << gif.left(gif.size() / 2)
        << QStringLiteral("not a picture (file cut short)");
    QTest::newRow("frame without its end") << QStringLiteral("file") << gif.left(gif.size() - 2)
                                           << QStringLiteral("not a picture (file cut short)");
    QTest::newRow("text file") << QStringLiteral("file")
                               << QByteArray("Battleaxe notes, not a picture\r\n")
                               << QStringLiteral("not a picture");
    QTest::newRow("logical screen 65535 x 65535")
        << QStringLiteral("file") << hugeScreenGif(65535)
        << QStringLiteral("picture too large (65535 x 65535)");
    QTest::newRow("logical screen 16000 x 16000")
        << QStringLiteral("file") << hugeScreenGif(16000)
        << QStringLiteral("picture too large (16000 x 16000)");
    QTest::newRow("folder") << QStringLiteral("folder") << QByteArray()
                            << QStringLiteral("is a folder");
    // Qt's reader would wait for a writer forever, or read without end.
    posixRow("fifo") << QStringLiteral("fifo") << QByteArray()
                     << QStringLiteral("not a regular file");
    posixRow("link to /dev/zero") << QStringLiteral("zero") << QByteArray()
                                  << QStringLiteral("not a regular file");
}

void TestPicture::fails()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    const QString name = path(QStringLiteral("x.gif"));
    if (kind == QLatin1String("file"))
        m_folder->write(QStringLiteral("x.gif"), bytes);
    else if (kind != QLatin1String("missing"))
        makeHostileFile(kind, name);

    try {
        const QImage picture = velkor::platform::loadPicture(name);
        QFAIL(qPrintable(
            QStringLiteral("loaded a %1 x %2 picture").arg(picture.width()).arg(picture.height())));
    } catch (const Error& error) {
        QCOMPARE(error.message(), name + QStringLiteral(": ") + reason);
    }
}

void TestPicture::allocationLimitHoldsAgainstEnvironment_data()
{
    QTest::addColumn<int>("side");
    QTest::newRow("16000 x 16000") << 16000;
    QTest::newRow("65535 x 65535") << 65535;
}

// QT_IMAGEIO_MAXALLOC raises Qt's own limit for the whole process, so the
// loader must not rest on it. Qt reads the variable once, hence a process of
// its own.
void TestPicture::allocationLimitHoldsAgainstEnvironment()
{
    QFETCH(int, side);
    const ProgramCopy helper(QStringLiteral(VELKOR_FILEHELPER));
    QVERIFY(helper.isValid());
    m_folder->write(QStringLiteral("x.gif"), hugeScreenGif(side));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_IMAGEIO_MAXALLOC"), QStringLiteral("1000000"));

    const RunResult result =
        helper.run({QStringLiteral("picture"), path(QStringLiteral("x.gif"))}, {}, environment);
    QVERIFY2(result.finished, result.err.constData());
    QVERIFY2(result.exitCode == 2, result.out.constData());
    const QByteArray expected = "error " + QByteArray::number(Error::InvalidPicture) + ": " +
                                QFile::encodeName(path(QStringLiteral("x.gif"))) +
                                ": picture too large";
    QVERIFY2(result.out.startsWith(expected), result.out.constData());
}

QTEST_GUILESS_MAIN(TestPicture)
#include "tst_picture.moc"
