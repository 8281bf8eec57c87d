#pragma once

#include "core/catalogue.h"
#include "platform/textfile.h"

#include <QString>

#include <array>
#include <cstdint>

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

    explicit Viewer(Panes& panes) : m_panes(panes) {}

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

    // The menu commands: set the state, then refresh.
    void selectMap(std::int16_t index);
    void selectView(std::int16_t mode);

private:
    // What a notes file's name led to at one moment.
    struct NotesOnDisk
    {
        enum State {
            Unknown,    // not looked at, or not seen after a save
            Read,       // file holds the bytes and identity
            Missing,    // nothing at the name
            Unreadable, // something there that cannot be read
        };
        QString fileName;
        State state = Unknown;
        platform::NotesFile file; // its text is not kept
    };

    void loadPicture();
    // The notes file at the name now; its text, when it was read, in text.
    // Never raises.
    static NotesOnDisk lookAt(const QString& fileName, QString* text = nullptr);
    // Whether saving now would overwrite notes the pane was not filled
    // from: a file there that was not read, or not as it is now.
    bool changedSinceShown(const NotesOnDisk& now) const;

    std::int16_t m_mapIndex = 0;
    std::array<QString, mapCount> m_mapNames{};
    std::int16_t m_viewMode = MapView;
    Panes& m_panes;
    // What the text pane was last filled from.
    NotesOnDisk m_shown;
};

} // namespace velkor::core
