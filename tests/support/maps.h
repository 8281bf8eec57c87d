#pragma once

// Every map's files in a temporary current folder, each one telling which
// file it is, and a fake pane set that records what the viewer does to the
// panes, so each call can be traced to the file it read; ViewerOnMaps is
// the two with a viewer on them:
//
//   ViewerOnMaps maps;                 // the folder now the current folder
//   maps.viewer.Load();
//   QCOMPARE(maps.panes.calls.last(), QStringLiteral("picture battleaxe"));
//
//   ViewerOnMaps maps;
//   maps.folder.remove(QStringLiteral("axis_kursk.txt"));
//   maps.open(9, core::Viewer::AxisView); // loaded, on Kursk's Axis notes
//   QCOMPARE(maps.panes.placeholder, QStringLiteral("axis_kursk.txt Not Found"));

#include "tests/support/fixturefiles.h"

#include "core/panes.h"
#include "core/viewer.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

namespace velkor::testsupport {

// An environment variable set for as long as it lives, as it was after.
class ScopedVariable
{
public:
    ScopedVariable(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_before(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedVariable()
    {
        if (m_had)
            qputenv(m_name, m_before);
        else
            qunsetenv(m_name);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_before;
};

// The picture of map i is pictureWidth(i) pixels wide and pictureHeight
// high, all of it in pictureColour(i), so a loaded or a drawn picture names
// its file.
inline int pictureWidth(int mapIndex)
{
    return 100 + mapIndex;
}
inline constexpr int pictureHeight = 40;
inline QRgb pictureColour(int mapIndex)
{
    return qRgb(40, 90 + mapIndex, 160);
}

QString mapKey(int index);
// The map whose picture this is, or -1.
int mapOfPicture(const QImage& picture);
// The map whose picture is drawn at the top-left corner of this image (a
// picture pane's inner area as it shows it), filling exactly its size, or -1.
int mapOfShownPicture(const QImage& shown);

// The notes each map's files hold.
QByteArray axisNotes(int index);
QByteArray alliedNotes(int index);
QByteArray axisNotes(const QString& key);
QByteArray alliedNotes(const QString& key);

// A temporary folder with every map's picture and both notes files, made the
// current folder for the fixture's lifetime. Fails the current test when a
// file cannot be written.
class MapFolder : public TempFolder
{
public:
    MapFolder();
    ~MapFolder();

    // Writes every notes file anew as it was made, for the next case.
    void restoreNotes() const;

private:
    QString m_previous;
};

class FakePanes : public core::Panes
{
public:
    // One entry per call: "picture <key>", "problem <text>", "show mapbox",
    // "show stratBox", "hide stratBox", "text <text>", and "placeholder
    // <words>" where the viewer gives the text pane any.
    QStringList calls;
    // Off, the fake only keeps what it is given, and costs the viewer next
    // to nothing: for benchmarks.
    bool recordCalls = true;
    // The text pane's content, as the user may have edited it: a case
    // types by changing it. It counts as modified while it differs from
    // what the viewer last set, or last marked unmodified.
    QString text = QStringLiteral("Text1");
    QString unmodified = text;
    // The window's mark that unsaved notes exist.
    bool unsavedMark = false;
    // The last picture, and the last problem said instead of one.
    QImage picture;
    QString problem;

    void setMapPicture(const QImage& newPicture) override;
    void setMapPictureProblem(const QString& newProblem) override;
    void showMapbox() override;
    void showStratBox() override;
    void hideStratBox() override;
    void setStratText(const QString& newText) override;
    void setStratPlaceholder(const QString& words) override;
    QString placeholder;
    QString stratText() const override { return text; }
    bool stratModified() const override { return text != unmodified; }
    void setStratUnmodified() override { unmodified = text; }
    void setUnsavedMark(bool unsaved) override { unsavedMark = unsaved; }
    // The text pane's notice line.
    QString notice;
    void setStratNotice(const QString& text) override { notice = text; }
    // What happens while the window is busy, before the work runs.
    std::function<void()> whileBusyStarts;
    void whileBusy(const std::function<void()>& work) override
    {
        if (whileBusyStarts)
            whileBusyStarts();
        work();
    }
    // What the viewer told the user, one entry per message box.
    QStringList told;
    void tell(const QString& message) override { told << message; }
    // What the viewer asked, one entry per question, and the answer each
    // gets: No unless a test says Yes.
    QStringList asked;
    bool answer = false;
    // What happens while the question is open, before the answer.
    std::function<void()> whileAsking;
    bool ask(const QString& question) override
    {
        asked << question;
        if (whileAsking)
            whileAsking();
        return answer;
    }

    // The calls that show a refresh, one per refresh: "picture ..." or
    // "problem ..." in view 0, "text ..." in views 1 and 2.
    QStringList refreshes() const;
};

// A viewer on fake panes over the map folder, as most viewer cases start,
// keeping unsaved notes in a folder of its own. The viewer reads nothing
// until it is opened (or its load step is called), so a case may change the
// folder and the panes' answers first.
struct ViewerOnMaps
{
    MapFolder folder;
    TempFolder keptFolder;
    FakePanes panes;
    platform::UnsavedNotesStore unsaved{keptFolder.path()};
    core::Viewer viewer{panes, unsaved};

    // The load step, as the window runs it before it is shown, with the
    // calls it made forgotten.
    void open();
    // The load step, then the map and the view chosen from the menus in that
    // order, with every call so far forgotten: the case sees only its own.
    void open(int map, int view);
};

} // namespace velkor::testsupport
