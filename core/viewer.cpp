#include "core/viewer.h"

#include "core/panes.h"
#include "platform/error.h"
#include "platform/int16.h"
#include "platform/os/keystate.h"
#include "platform/picture.h"
#include "platform/textfile.h"
#include "platform/userfiles.h"

namespace velkor::core {

using platform::Error;

namespace {
// GetAsyncKeyState's answer for a key that is down now and was pressed since
// the previous query; only that exact value counts as a hit.
constexpr std::int16_t keyHit = static_cast<std::int16_t>(0x8001);

} // namespace

const QString& Viewer::mapName(std::int16_t index) const
{
    if (index < 0 || index >= mapCount)
        throw Error(Error::SubscriptOutOfRange, QStringLiteral("Subscript out of range"));
    return m_mapNames[static_cast<std::size_t>(index)];
}

void Viewer::Load()
{
    for (std::size_t i = 0; i < mapKeys.size(); ++i)
        m_mapNames[i] = QString::fromLatin1(mapKeys[i]);
    m_mapIndex = 0;
    m_viewMode = MapView;
    m_panes.hideStratBox();
    m_panes.showMapbox();
    loadPicture();
}

void Viewer::RefreshView()
{
    if (m_viewMode == MapView) {
        loadPicture();
        ShowMap();
    }
    if (m_viewMode == AxisView) {
        m_panes.setStratText(ReadTextFile(axisNotesFileName(currentKey())));
        ShowTactics();
    }
    if (m_viewMode == AlliedView) {
        m_panes.setStratText(ReadTextFile(alliedNotesFileName(currentKey())));
        ShowTactics();
    }
}

void Viewer::ShowTactics()
{
    m_panes.showStratBox();
}

void Viewer::ShowMap()
{
    m_panes.showMapbox();
    m_panes.hideStratBox();
}

QString Viewer::ReadTextFile(const QString& fileName)
{
    QString result;
    m_shown = lookAt(fileName, &result);
    return result;
}

Viewer::NotesOnDisk Viewer::lookAt(const QString& fileName, QString* text)
{
    NotesOnDisk now{fileName, NotesOnDisk::Missing, {}};
    QString result = fileName + QStringLiteral(" Not Found");
    try {
        now.file = platform::readNotesFile(fileName);
        result = std::move(now.file.text);
        now.file.text.clear();
        now.state = NotesOnDisk::Read;
    } catch (const Error& error) {
        now.file = {};
        // A missing file leaves the not-found text, which a save turns into
        // the new notes. A file that is there but cannot be read says why
        // instead, and the save refuses to overwrite it.
        if (error.number() != Error::FileNotFound) {
            result = error.message();
            now.state = NotesOnDisk::Unreadable;
        }
    }
    if (text)
        *text = std::move(result);
    return now;
}

bool Viewer::changedSinceShown(const NotesOnDisk& now) const
{
    // Only notes that are there can be lost. A missing file is created; a
    // file that cannot be read the save refuses by itself, as it always has.
    if (now.state != NotesOnDisk::Read)
        return false;
    if (m_shown.fileName != now.fileName || m_shown.state != NotesOnDisk::Read)
        return true;
    // Another program may have written the file, or put another one in its
    // place (through a link, say) that holds the very same bytes.
    return now.file.identity != m_shown.file.identity || now.file.bytes != m_shown.file.bytes;
}

void Viewer::saveTactics()
{
    QString fileName;
    if (m_viewMode == AxisView)
        fileName = axisNotesFileName(currentKey());
    else if (m_viewMode == AlliedView)
        fileName = alliedNotesFileName(currentKey());
    if (fileName.isEmpty()) {
        m_panes.tell(QStringLiteral("Must have tactics open to save!"));
        return;
    }

    QString text = m_panes.stratText();
    // The file always ends with a line end, but saving unchanged notes must
    // not add another one each time.
    if (text.isEmpty() || !isLineBreak(text.back()))
        text += QStringLiteral("\r\n");
    // Notes go back in the encoding they came in; new notes, and notes
    // that were never read, are UTF-8.
    const platform::TextEncoding encoding =
        m_shown.fileName == fileName ? m_shown.file.encoding : platform::TextEncoding::Utf8;
    try {
        // Text that cannot be saved is refused before anything is asked.
        QByteArray bytes = platform::encodeNotesFile(fileName, text, encoding);
        if (changedSinceShown(lookAt(fileName)) &&
            !m_panes.ask(fileName + QStringLiteral(" was changed by another program since it "
                                                   "was shown. Overwrite it with the notes on "
                                                   "screen?")))
            return;
        platform::saveNotesFile(fileName, bytes);

        // What is on disk now is what the pane shows, so the next save of
        // the same notes asks nothing.
        m_shown = {fileName, NotesOnDisk::Read, {}};
        m_shown.file.encoding = encoding;
        m_shown.file.bytes = std::move(bytes);
        try {
            m_shown.file.identity = platform::userFileIdentity(fileName);
        } catch (const Error&) {
            // Gone again already: the next save looks and asks.
            m_shown.state = NotesOnDisk::Unknown;
        }
    } catch (const Error& error) {
        // The notes stay in the pane, so the user can save again once the
        // cause is gone; the old file is untouched.
        m_panes.tell(QStringLiteral("The notes were not saved.\n\n") + error.message());
    }
}

void Viewer::pollKeypad(os::KeyState& keys)
{
    if (keys.GetAsyncKeyState(os::vkAdd) == keyHit) {
        m_mapIndex = platform::add16(m_mapIndex, 1);
        if (m_mapIndex == mapCount)
            m_mapIndex = 0;
        RefreshView();
    }
    if (keys.GetAsyncKeyState(os::vkSubtract) == keyHit) {
        m_mapIndex = platform::sub16(m_mapIndex, 1);
        if (m_mapIndex == -1)
            m_mapIndex = mapCount - 1;
        RefreshView();
    }
    if (keys.GetAsyncKeyState(os::vkMultiply) == keyHit) {
        m_viewMode = platform::mod16(platform::add16(m_viewMode, 1), 3);
        RefreshView();
    }
}

void Viewer::selectMap(std::int16_t index)
{
    m_mapIndex = index;
    RefreshView();
}

void Viewer::selectView(std::int16_t mode)
{
    m_viewMode = mode;
    RefreshView();
}

void Viewer::loadPicture()
{
    const QString fileName = pictureFileName(currentKey());
    try {
        m_panes.setMapPicture(platform::loadPicture(fileName));
    } catch (const Error& error) {
        // No modal dialog: the keypad works while a game is in front.
        m_panes.setMapPictureProblem(error.message());
    }
}

} // namespace velkor::core
