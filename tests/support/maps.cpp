/*
 * Helpers that tie each map index to fixture files whose content names it: a picture whose width
 * and colour encode the index, and notes that quote the map key. MapFolder writes all of them into
 * its temporary folder and makes it the current folder until it is destroyed. FakePanes records
 * each pane call as text, naming a picture by the map it decodes to. ViewerOnMaps loads its viewer
 * and then clears those records, so a case sees only its own calls.
 */
#include "tests/support/maps.h"

#include "tests/support/gif.h"

#include "core/catalogue.h"

#include <QDir>
#include <QTest>

namespace velkor::testsupport {

QString mapKey(int index)
{
    return QString::fromLatin1(core::mapKeys.at(index));
}

int mapOfPicture(const QImage& picture)
{
    // The width alone gives the index: map 3 is 103 pixels wide, and 103 - 100 yields 3. The
    // height and range checks below reject any picture that is not a map's.
    const int index = picture.width() - pictureWidth(0);
    if (picture.isNull() || picture.height() != pictureHeight || index < 0 ||
        index >= core::mapCount)
        return -1;
    return index;
}

int mapOfShownPicture(const QImage& shown)
{
    if (shown.isNull())
        return -1;
    // The green channel of the top-left pixel gives the index: pictureColour(0) has green 90, so
    // green 95 means map 5, and the whole pixel must then equal that map's colour.
    const int index = qGreen(shown.pixel(0, 0)) - qGreen(pictureColour(0));
    if (index < 0 || index >= core::mapCount || shown.pixel(0, 0) != pictureColour(index))
        return -1;
    const int width = pictureWidth(index);
    const QRgb colour = pictureColour(index);
    if (shown.width() < width || shown.height() < pictureHeight)
        return -1;
    // Its corners are drawn, and nothing of it beyond them.
    if (shown.pixel(width - 1, 0) != colour || shown.pixel(0, pictureHeight - 1) != colour ||
        shown.pixel(width - 1, pictureHeight - 1) != colour)
        return -1;
    // A pixel of the colour just past the right or bottom edge means the picture was drawn larger
    // than its file, so the match fails.
    if ((shown.width() > width && shown.pixel(width, 0) == colour) ||
        (shown.height() > pictureHeight && shown.pixel(0, pictureHeight) == colour))
        return -1;
    return index;
}

QByteArray axisNotes(const QString& key)
{
    return "Axis notes of " + key.toLatin1() + "\r\nHold the bridge.\r\n";
}
QByteArray alliedNotes(const QString& key)
{
    return "Allied notes of " + key.toLatin1() + "\r\nTake the bridge.\r\n";
}
QByteArray axisNotes(int index)
{
    return axisNotes(mapKey(index));
}
QByteArray alliedNotes(int index)
{
    return alliedNotes(mapKey(index));
}

MapFolder::MapFolder() : m_previous(QDir::currentPath())
{
    QVERIFY(isValid());
    for (int i = 0; i < core::mapCount; ++i)
        write(core::pictureFileName(mapKey(i)),
              makeGif(pictureWidth(i), pictureHeight, pictureColour(i)));
    restoreNotes();
    QVERIFY(QDir::setCurrent(path()));
}

MapFolder::~MapFolder()
{
    QDir::setCurrent(m_previous);
}

void MapFolder::restoreNotes() const
{
    for (int i = 0; i < core::mapCount; ++i) {
        write(core::axisNotesFileName(mapKey(i)), axisNotes(i));
        write(core::alliedNotesFileName(mapKey(i)), alliedNotes(i));
    }
}

void FakePanes::setMapPicture(const QImage& newPicture)
{
    picture = newPicture;
    if (!recordCalls)
        return;
    // A picture that matches no map is named by its size instead, for example "picture 50x20".
    const int index = mapOfPicture(picture);
    calls << QStringLiteral("picture ") +
                 (index >= 0 ? mapKey(index)
                             : QStringLiteral("%1x%2").arg(picture.width()).arg(picture.height()));
}

void FakePanes::setMapPictureProblem(const QString& newProblem)
{
    problem = newProblem;
    if (recordCalls)
        calls << QStringLiteral("problem ") + problem;
}

void FakePanes::showMapbox()
{
    if (recordCalls)
        calls << QStringLiteral("show mapbox");
}

void FakePanes::showStratBox()
{
    if (recordCalls)
        calls << QStringLiteral("show stratBox");
}

void FakePanes::hideStratBox()
{
    if (recordCalls)
        calls << QStringLiteral("hide stratBox");
}

void FakePanes::setStratText(const QString& newText)
{
    text = newText;
    unmodified = newText;
    if (recordCalls)
        calls << QStringLiteral("text ") + newText;
}

void FakePanes::setStratPlaceholder(const QString& words)
{
    placeholder = words;
    // An empty placeholder is kept but not recorded, so clearing it leaves calls unchanged.
    if (recordCalls && !words.isEmpty())
        calls << QStringLiteral("placeholder ") + words;
}

QStringList FakePanes::refreshes() const
{
    QStringList seen;
    for (const QString& call : calls)
        if (!call.startsWith(QLatin1String("show")) && !call.startsWith(QLatin1String("hide")))
            seen << call;
    return seen;
}

void ViewerOnMaps::open()
{
    viewer.Load();
    panes.calls.clear();
}

void ViewerOnMaps::open(int map, int view)
{
    viewer.Load();
    viewer.selectMap(static_cast<std::int16_t>(map));
    viewer.selectView(static_cast<std::int16_t>(view));
    panes.calls.clear();
}

} // namespace velkor::testsupport
