#pragma once

#include "core/catalogue.h"
#include "platform/textfile.h"
#include "platform/unsavednotes.h"

#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <set>

namespace velkor::os {
class KeyState;
}

namespace velkor::core {

class Panes;

// The viewer state of the main window (which map, which view) and the
// routines that turn it into what the panes show, read and save the notes,
// and poll the keypad.
//
// Method names: the routines the program's design names (Load, RefreshView,
// ShowTactics, ShowMap, ReadTextFile) keep those upper-camel names, so they
// can be found by them; every other method is lower camel, as in Qt.
class Viewer
{
public:
    enum View : std::int16_t { MapView = 0, AxisView = 1, AlliedView = 2 };

    // Unsaved notes are kept in the store until they are saved or thrown
    // away.
    Viewer(Panes& panes, platform::UnsavedNotesStore& unsaved);

    // The state, in the window's field order. It changes only through the
    // routines below.
    std::int16_t mapIndex() const { return m_mapIndex; }
    const std::array<QString, mapCount>& mapNames() const { return m_mapNames; }
    std::int16_t viewMode() const { return m_viewMode; }

    // The map key at an index; outside 0..15 raises the subscript error.
    const QString& mapName(std::int16_t index) const;
    const QString& currentKey() const { return mapName(m_mapIndex); }

    // The window's load step: fills the catalogue, starts at the first map's
    // picture with the text pane hidden.
    void Load();

    void RefreshView();
    void ShowTactics();
    void ShowMap();
    // The whole notes file; its name followed by " Not Found" when there is
    // no such file; "<name>: <reason>" when it is there but cannot be read.
    // Never raises. Remembers what it found, which the refresh puts in the
    // text pane, for the save.
    QString ReadTextFile(const QString& fileName);

    // File > Save Changes: writes the text pane to the notes file of the
    // current map and side, in the encoding the notes were read in, or says
    // why it cannot. Asks first when the file is no longer what the pane
    // was filled from.
    void saveTactics();

    // One tick of the keypad poll: keypad +, - and * switch map and view.
    void pollKeypad(os::KeyState& keys);

    // The menu commands: set the state, then refresh. Choosing the notes
    // that are already shown reads them again from the file, and when they
    // hold unsaved edits asks first whether to throw those away.
    void selectMap(std::int16_t index);
    void selectView(std::int16_t mode);

    // Unsaved notes: edits in the text pane, and notes of other maps and
    // sides that were edited, left unsaved and are kept until they are
    // saved or thrown away. Showing such notes again shows the kept text.
    bool hasUnsavedNotes() const;
    // The user edited the text pane: the window's mark is brought up to date.
    void notesEdited();
    // Keeps the edits in the text pane on disk, soon; notes the user has
    // undone back to what they were read as are kept no longer.
    void keepShownNotes();
    // Keeps every unsaved edit on disk and waits until it is there, as the
    // program ends. The reason it could not, or an empty text.
    QString keepAll();

private:
    // Says what the store has to say in the line above the notes.
    void notify(const QString& notice);
    // What a notes file's name led to at one moment.
    struct NotesOnDisk
    {
        // The same values as a kept copy's origin.
        enum State {
            Unknown = platform::UnsavedNotes::Unknown, // not looked at, or not seen after a save
            Read = platform::UnsavedNotes::Read,       // file holds the bytes and identity
            Missing = platform::UnsavedNotes::Missing, // nothing at the name
            Unreadable = platform::UnsavedNotes::Unreadable, // there, but cannot be read
        };
        QString fileName;
        State state = Unknown;
        platform::NotesFile file; // its text is not kept
        // For notes kept by an earlier run, the digest of file.bytes, which
        // is then empty.
        QByteArray digest;
    };
    // Notes that hold unsaved edits, with what they were read from.
    struct Unsaved
    {
        QString text;
        NotesOnDisk shown;
    };

    void loadPicture();
    // Shows a notes file's notes in the text pane: the unsaved ones kept for
    // it, or what the file holds.
    void showNotes(const QString& fileName);
    // Puts a notes file back as it was before a save that was writing over it
    // was cut short, the first time the notes are shown, or shown again after
    // a failed save. What the pane says about it, or an empty text.
    QString putBackInterrupted(const QString& fileName, const QString& path);
    // Lets go of every old notes kept for the file. What the pane says when
    // that fails, or an empty text.
    QString oldNotesDropped(const QString& fileName, const QString& path);
    // Whether the notes file holds what saving the kept notes would write.
    static bool savedAlready(const platform::UnsavedNotes& kept);
    // Whether the text pane holds notes that are not saved.
    bool showsUnsaved() const;
    // The unsaved notes kept for a file, in this run or an earlier one.
    const Unsaved* keptFor(const QString& path);
    void forgetKept(const QString& path);
    platform::UnsavedNotes toStore(const QString& path, const Unsaved& notes) const;
    void updateUnsavedMark();
    // What a look at a notes file found, without its text.
    static NotesOnDisk onDisk(const QString& fileName, const platform::NotesLook& look);
    // Whether saving now would overwrite notes the pane was not filled
    // from: a file there that was not read, or not as it is now.
    bool changedSinceShown(const NotesOnDisk& now) const;
    // Whether the name leads to the same file with the same content as
    // before.
    static bool sameFile(const NotesOnDisk& before, const NotesOnDisk& now);

    std::int16_t m_mapIndex = 0;
    std::array<QString, mapCount> m_mapNames{};
    std::int16_t m_viewMode = MapView;
    Panes& m_panes;
    // What the text pane was last filled from: the notes file, its full
    // path, and whether the notes were the unsaved ones kept for it.
    NotesOnDisk m_shown;
    QString m_shownPath;
    bool m_shownKept = false;
    // Whether the text pane is on screen, as the routines left it.
    bool m_tacticsShown = false;
    // Unsaved notes by full path, and the paths whose earlier runs' notes
    // were looked for.
    platform::UnsavedNotesStore& m_store;
    std::map<QString, Unsaved> m_unsaved;
    std::set<QString> m_lookedFor;
    // The paths whose old notes, left by a save cut short, were looked for.
    std::set<QString> m_checkedOld;
    bool m_toldKeepFailure = false;
    // What the store has to say, until notes are on screen to say it above
    // them.
    QString m_keepNotice;
    QString m_shownNotice; // what the line above the notes on screen says
};

} // namespace velkor::core
