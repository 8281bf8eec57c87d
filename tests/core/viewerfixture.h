#pragma once

// A fake pane set that records what the viewer does to the panes, and a
// temporary current folder holding a picture and both notes files for every
// map, so each call can be traced to the file it read.

#include "catalogue.h"
#include "panes.h"

#include "gif.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>

namespace velkor::test {

// The picture of map i is pictureWidth(i) pixels wide, so the fake can tell
// which file a picture came from.
inline int pictureWidth(int mapIndex)
{
    return 100 + mapIndex;
}
inline constexpr int pictureHeight = 40;

inline QString mapKey(int index)
{
    return QString::fromLatin1(core::mapKeys.at(index));
}

inline QByteArray axisNotes(int index)
{
    return "Axis notes of " + mapKey(index).toLatin1() + "\r\nHold the bridge.\r\n";
}
inline QByteArray alliedNotes(int index)
{
    return "Allied notes of " + mapKey(index).toLatin1() + "\r\nTake the bridge.\r\n";
}

class FakePanes : public core::Panes
{
public:
    // One entry per call: "picture <key>", "problem <text>", "show mapbox",
    // "show stratBox", "hide stratBox", "text <text>".
    QStringList calls;
    // The text pane's content, as the user may have edited it.
    QString text = QStringLiteral("Text1");

    void setMapPicture(const QImage& picture) override
    {
        const int index = picture.width() - pictureWidth(0);
        const bool known =
            picture.height() == pictureHeight && index >= 0 && index < core::mapCount;
        calls << QStringLiteral("picture ") +
                     (known ? mapKey(index)
                            : QStringLiteral("%1x%2").arg(picture.width()).arg(picture.height()));
    }
    void setMapPictureProblem(const QString& problem) override
    {
        calls << QStringLiteral("problem ") + problem;
    }
    void showMapbox() override { calls << QStringLiteral("show mapbox"); }
    void showStratBox() override { calls << QStringLiteral("show stratBox"); }
    void hideStratBox() override { calls << QStringLiteral("hide stratBox"); }
    void setStratText(const QString& newText) override
    {
        text = newText;
        calls << QStringLiteral("text ") + newText;
    }
    QString stratText() const override { return text; }

    // The calls that show a refresh, one per refresh: "picture ..." or
    // "problem ..." in view 0, "text ..." in views 1 and 2.
    QStringList refreshes() const
    {
        QStringList seen;
        for (const QString& call : calls)
            if (!call.startsWith(QLatin1String("show")) && !call.startsWith(QLatin1String("hide")))
                seen << call;
        return seen;
    }
};

// A temporary folder with every map's picture and notes, made the current
// folder for the fixture's lifetime.
class MapFolder
{
public:
    MapFolder() : m_previous(QDir::currentPath())
    {
        for (int i = 0; i < core::mapCount; ++i) {
            write(core::pictureFileName(mapKey(i)),
                  testsupport::makeGif(pictureWidth(i), pictureHeight, qRgb(40, 90 + i, 160)));
            write(core::axisNotesFileName(mapKey(i)), axisNotes(i));
            write(core::alliedNotesFileName(mapKey(i)), alliedNotes(i));
        }
        QDir::setCurrent(m_dir.path());
    }
    ~MapFolder() { QDir::setCurrent(m_previous); }
    MapFolder(const MapFolder&) = delete;
    MapFolder& operator=(const MapFolder&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(m_dir.filePath(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    }
    QByteArray read(const QString& name) const
    {
        QFile file(m_dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
    bool remove(const QString& name) const { return QFile::remove(m_dir.filePath(name)); }
    QStringList entries() const
    {
        return QDir(m_dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

private:
    QString m_previous;
    QTemporaryDir m_dir;
};

} // namespace velkor::test
