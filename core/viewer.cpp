#include "core/viewer.h"

#include "core/panes.h"
#include "platform/backends/keystate.h"
#include "platform/error.h"
#include "platform/int16.h"
#include "platform/picture.h"
#include "platform/textfile.h"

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
    return mapNames[static_cast<std::size_t>(index)];
}

void Viewer::Load()
{
    for (std::size_t i = 0; i < mapKeys.size(); ++i)
        mapNames[i] = QString::fromLatin1(mapKeys[i]);
    mapIndex = 0;
    viewMode = MapView;
    m_panes.hideStratBox();
    m_panes.showMapbox();
    loadPicture();
}

void Viewer::RefreshView()
{
    if (viewMode == MapView) {
        loadPicture();
        ShowMap();
    }
    if (viewMode == AxisView) {
        m_panes.setStratText(ReadTextFile(axisNotesFileName(currentKey())));
        ShowTactics();
    }
    if (viewMode == AlliedView) {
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
    QString result = fileName + QStringLiteral(" Not Found");
    try {
        result = platform::readTextFile(fileName);
    } catch (const Error& error) {
        // A missing file leaves the not-found text, which a save turns into
        // the new notes. A file that is there but cannot be read says why
        // instead, and the save refuses to overwrite it.
        if (error.number() != Error::FileNotFound)
            result = error.message();
    }
    return result;
}

void Viewer::saveTactics()
{
    QString fileName;
    if (viewMode == AxisView)
        fileName = axisNotesFileName(currentKey());
    else if (viewMode == AlliedView)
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
    try {
        platform::writeTextFile(fileName, text);
    } catch (const Error& error) {
        // The notes stay in the pane, so the user can save again once the
        // cause is gone; the old file is untouched.
        m_panes.tell(QStringLiteral("The notes were not saved.\n\n") + error.message());
    }
}

void Viewer::pollKeypad(platform::KeyState& keys)
{
    if (keys.GetAsyncKeyState(platform::vkAdd) == keyHit) {
        mapIndex = platform::add16(mapIndex, 1);
        if (mapIndex == mapCount)
            mapIndex = 0;
        RefreshView();
    }
    if (keys.GetAsyncKeyState(platform::vkSubtract) == keyHit) {
        mapIndex = platform::sub16(mapIndex, 1);
        if (mapIndex == -1)
            mapIndex = mapCount - 1;
        RefreshView();
    }
    if (keys.GetAsyncKeyState(platform::vkMultiply) == keyHit) {
        viewMode = platform::mod16(platform::add16(viewMode, 1), 3);
        RefreshView();
    }
}

void Viewer::selectMap(std::int16_t index)
{
    mapIndex = index;
    RefreshView();
}

void Viewer::selectView(std::int16_t mode)
{
    viewMode = mode;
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
