#include "core/viewer.h"

#include "core/panes.h"
#include "platform/error.h"
#include "platform/int16.h"
#include "platform/os/keystate.h"
#include "platform/picture.h"
#include "platform/textfile.h"
#include "platform/userfiles.h"

#include <QDir>
#include <QFileInfo>

namespace velkor::core {

using platform::Error;

namespace {
// GetAsyncKeyState's answer for a key that is down now and was pressed since
// the previous query; only that exact value counts as a hit.
constexpr std::int16_t keyHit = static_cast<std::int16_t>(0x8001);

// What the text pane says for a notes file that is not there.
QString notFound(const QString& fileName)
{
    return platform::says(os::Words::NotFound).arg(fileName);
}

// Two things said in one notice, either of which may be empty.
QString joined(const QString& first, const QString& second)
{
    if (first.isEmpty() || second.isEmpty())
        return first + second;
    return first + u' ' + second;
}

// Edited notes end with a line end, which the save adds where they lack one.
QString withLineEnd(QString text)
{
    if (text.isEmpty() || !isLineBreak(text.back()))
        text += QStringLiteral("\r\n");
    return text;
}

} // namespace

Viewer::Viewer(Panes& panes, platform::UnsavedNotesStore& unsaved)
    : m_panes(panes), m_store(unsaved)
{
    m_store.onFailure([this](const QString& reason) {
        // Once: the notes stay in the program whatever the disk does. Said
        // above the notes, never in a box, which would stop the keypad, and
        // which could not be answered while the window is busy with a save.
        if (!std::exchange(m_toldKeepFailure, true))
            notify(platform::says(os::Words::CannotKeepUnsaved).arg(reason));
    });
    // What the store has to say of kept notes it cannot show goes the same
    // way.
    m_store.onNotice([this](const QString& notice) { notify(notice); });
}

void Viewer::notify(const QString& notice)
{
    // Held while the map is on screen, for the next notes shown.
    QString& said = m_tacticsShown ? m_shownNotice : m_keepNotice;
    if (!said.isEmpty())
        said += u' ';
    said += notice;
    if (m_tacticsShown)
        m_panes.setStratNotice(m_shownNotice);
}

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
    m_tacticsShown = false;
    m_panes.showMapbox();
    loadPicture();
    // Unsaved notes an earlier run kept for this folder are marked from the
    // start. A run that never kept anything made no folder for them.
    if (QFileInfo(m_store.folder()).isDir()) {
        for (const QString& key : m_mapNames) {
            for (const QString& fileName : {axisNotesFileName(key), alliedNotesFileName(key)})
                keptFor(platform::fullPath(fileName));
        }
        updateUnsavedMark();
    }
}

void Viewer::RefreshView()
{
    if (m_viewMode == MapView) {
        loadPicture();
        ShowMap();
    }
    if (m_viewMode == AxisView) {
        showNotes(axisNotesFileName(currentKey()));
        ShowTactics();
    }
    if (m_viewMode == AlliedView) {
        showNotes(alliedNotesFileName(currentKey()));
        ShowTactics();
    }
}

void Viewer::ShowTactics()
{
    m_panes.showStratBox();
    m_tacticsShown = true;
}

void Viewer::ShowMap()
{
    m_panes.showMapbox();
    m_panes.hideStratBox();
    m_tacticsShown = false;
}

void Viewer::showNotes(const QString& fileName)
{
    // Edits in the pane are kept, never replaced.
    keepShownNotes();
    const QString path = platform::fullPath(fileName);
    QString notice = putBackInterrupted(fileName, path);
    if (!m_keepNotice.isEmpty())
        notice += (notice.isEmpty() ? QString() : QStringLiteral(" ")) +
                  std::exchange(m_keepNotice, QString());
    m_shownNotice = notice;
    m_panes.setStratNotice(notice);
    QString text;
    QString placeholder;
    if (const Unsaved* kept = keptFor(path)) {
        m_shown = kept->shown;
        text = kept->text;
        m_shownKept = true;
        if (m_shown.state == NotesOnDisk::Missing)
            placeholder = notFound(fileName);
    } else {
        text = ReadTextFile(fileName);
        m_shownKept = false;
        // For a missing or unreadable file, the words that say so are no
        // notes: typing starts in an empty pane, and nothing of them can be
        // kept or saved.
        if (m_shown.state == NotesOnDisk::Missing || m_shown.state == NotesOnDisk::Unreadable)
            placeholder = std::exchange(text, QString());
    }
    m_panes.setStratPlaceholder(placeholder);
    m_panes.setStratText(text);
    m_shownPath = path;
    updateUnsavedMark();
}

QString Viewer::putBackInterrupted(const QString& fileName, const QString& path)
{
    if (!m_checkedOld.insert(path).second)
        return {};
    const std::optional<platform::OldNotes> old = m_store.takeOldNotes(path);
    if (!old)
        return {};
    // Only what the save that was cut short left in the very file it wrote
    // over is put back. The old or the new notes whole it would have left
    // too, once done; anything else is someone's later work.
    const platform::NotesLook look = platform::lookAtNotesFile(fileName);
    const bool readable = look.state == platform::NotesLook::Read || look.tooManyLines;
    const bool sameFile = readable && look.file.identity == old->identity;
    if (sameFile && (look.file.bytes == old->bytes || look.file.bytes == old->newBytes))
        return oldNotesDropped(fileName, path);
    if (sameFile && platform::leftByCutSave(look.file.bytes, old->bytes, old->newBytes)) {
        QString unflushed;
        try {
            if (!platform::putBackNotesFile(fileName, old->bytes, look, &unflushed)) {
                m_checkedOld.erase(path); // changed meanwhile: the next look decides
                return {};
            }
        } catch (const Error& error) {
            m_checkedOld.erase(path);
            return platform::says(os::Words::CouldNotPutBack)
                .arg(fileName, error.message(), QDir::toNativeSeparators(m_store.folder()));
        }
        return joined(
            joined(platform::says(os::Words::PutBackAfterStop).arg(fileName),
                   unflushed.isEmpty()
                       ? QString()
                       : platform::says(os::Words::SavedFolderUnflushed).arg(fileName, unflushed)),
            oldNotesDropped(fileName, path));
    }
    // Left as it is; the old notes go to a file of their own, which the pane
    // names.
    QString problem;
    const QString aside = m_store.setOldNotesAside(*old, problem);
    if (aside.isEmpty()) {
        m_checkedOld.erase(path);
        return platform::says(os::Words::CouldNotSetAside)
            .arg(fileName, problem, QDir::toNativeSeparators(m_store.folder()));
    }
    return joined(
        platform::says(os::Words::SetAsideAfterStop).arg(fileName, QDir::toNativeSeparators(aside)),
        problem.isEmpty() ? QString()
                          : platform::says(os::Words::OldNotesNotRemoved).arg(fileName, problem));
}

QString Viewer::oldNotesDropped(const QString& fileName, const QString& path)
{
    const QString problem = m_store.dropOldNotes(path);
    return problem.isEmpty() ? QString()
                             : platform::says(os::Words::OldNotesNotRemoved).arg(fileName, problem);
}

bool Viewer::showsUnsaved() const
{
    return !m_shownPath.isEmpty() && (m_shownKept || m_panes.stratModified());
}

bool Viewer::hasUnsavedNotes() const
{
    if (showsUnsaved())
        return true;
    for (const auto& [path, notes] : m_unsaved) {
        if (path != m_shownPath)
            return true;
    }
    return false;
}

void Viewer::notesEdited()
{
    updateUnsavedMark();
}

void Viewer::updateUnsavedMark()
{
    m_panes.setUnsavedMark(hasUnsavedNotes());
}

const Viewer::Unsaved* Viewer::keptFor(const QString& path)
{
    // Notes kept of a folder that was renamed or moved since go with it.
    if (!m_unsaved.count(path)) {
        if (const QString before = m_store.keptBeforeMove(path); m_unsaved.count(before)) {
            Unsaved moved = std::move(m_unsaved[before]);
            forgetKept(before);
            m_store.keep(toStore(path, moved));
            m_unsaved[path] = std::move(moved);
        }
    }
    // Notes an earlier run kept are looked for once, when the notes are
    // first shown; from then on this run knows them.
    if (m_lookedFor.insert(path).second) {
        std::optional<platform::UnsavedNotes> earlier = m_store.take(path);
        // A run that saved them and ended before it could let the copy go:
        // the file holds them already, and they are no longer unsaved.
        if (earlier && savedAlready(*earlier)) {
            m_store.forget(path);
            earlier.reset();
        }
        if (earlier) {
            Unsaved notes;
            notes.text = std::move(earlier->text);
            notes.shown.fileName = QFileInfo(path).fileName();
            notes.shown.state = static_cast<NotesOnDisk::State>(earlier->origin);
            notes.shown.file.encoding = earlier->encoding;
            notes.shown.file.identity = earlier->identity;
            notes.shown.digest = std::move(earlier->digest);
            m_unsaved[path] = std::move(notes);
        }
    }
    const auto kept = m_unsaved.find(path);
    return kept == m_unsaved.end() ? nullptr : &kept->second;
}

bool Viewer::savedAlready(const platform::UnsavedNotes& kept)
{
    const platform::NotesLook look = platform::lookAtNotesFile(kept.path);
    if (look.state != platform::NotesLook::Read)
        return false;
    try {
        return platform::encodeNotesFile(kept.path, withLineEnd(kept.text), kept.encoding) ==
               look.file.bytes;
    } catch (const Error&) {
        return false;
    }
}

platform::UnsavedNotes Viewer::toStore(const QString& path, const Unsaved& notes) const
{
    platform::UnsavedNotes stored;
    stored.path = path;
    stored.text = notes.text;
    stored.origin = static_cast<platform::UnsavedNotes::Origin>(notes.shown.state);
    stored.encoding = notes.shown.file.encoding;
    stored.identity = notes.shown.file.identity;
    stored.bytes = notes.shown.file.bytes;
    stored.digest = notes.shown.digest;
    return stored;
}

void Viewer::keepShownNotes()
{
    if (m_shownPath.isEmpty())
        return;
    if (!showsUnsaved()) {
        // Undone back to the notes as they were read.
        if (m_unsaved.count(m_shownPath))
            forgetKept(m_shownPath);
        return;
    }
    Unsaved& notes = m_unsaved[m_shownPath];
    notes.text = m_panes.stratText();
    notes.shown = m_shown;
    m_store.keep(toStore(m_shownPath, notes));
}

void Viewer::forgetKept(const QString& path)
{
    m_unsaved.erase(path);
    m_store.forget(path);
}

QString Viewer::keepAll()
{
    keepShownNotes();
    return m_store.finish();
}

QString Viewer::ReadTextFile(const QString& fileName)
{
    platform::NotesLook look = platform::lookAtNotesFile(fileName);
    m_shown = onDisk(fileName, look);
    switch (look.state) {
    case platform::NotesLook::Read:
        return std::move(look.file.text);
    case platform::NotesLook::Missing:
        return notFound(fileName);
    case platform::NotesLook::Unreadable:
        // A file that is there but cannot be read says why, and the save
        // refuses to overwrite it.
        break;
    }
    return look.error;
}

Viewer::NotesOnDisk Viewer::onDisk(const QString& fileName, const platform::NotesLook& look)
{
    NotesOnDisk now{fileName, NotesOnDisk::Missing, {}, {}};
    switch (look.state) {
    case platform::NotesLook::Read:
        now.state = NotesOnDisk::Read;
        now.file.encoding = look.file.encoding;
        now.file.bytes = look.file.bytes;
        now.file.identity = look.file.identity;
        break;
    case platform::NotesLook::Missing:
        break;
    case platform::NotesLook::Unreadable:
        now.state = NotesOnDisk::Unreadable;
        break;
    }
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
    return !sameFile(m_shown, now);
}

bool Viewer::sameFile(const NotesOnDisk& before, const NotesOnDisk& now)
{
    if (now.file.identity != before.file.identity)
        return false;
    if (!before.digest.isEmpty())
        return platform::contentDigest(now.file.bytes) == before.digest;
    return now.file.bytes == before.file.bytes;
}

void Viewer::saveTactics()
{
    QString fileName;
    if (m_viewMode == AxisView)
        fileName = axisNotesFileName(currentKey());
    else if (m_viewMode == AlliedView)
        fileName = alliedNotesFileName(currentKey());
    if (fileName.isEmpty()) {
        m_panes.tell(platform::says(os::Words::MustHaveTacticsOpen));
        return;
    }

    // Notes saved as they were read go back byte for byte. Edited notes end
    // with a line end, which the save adds where they lack one.
    const bool unedited =
        !showsUnsaved() && m_shown.state == NotesOnDisk::Read && m_shown.fileName == fileName;
    const QString text = unedited ? m_panes.stratText() : withLineEnd(m_panes.stratText());
    // Notes go back in the encoding they came in; new notes, and notes
    // that were never read, are UTF-8.
    const platform::TextEncoding encoding =
        m_shown.fileName == fileName ? m_shown.file.encoding : platform::TextEncoding::Utf8;
    // The notes on screen are kept, and on the disk, before the save's first
    // write: a save cut short loses none of them. A copy of notes takes as
    // long as a save of them; a keep that fails the store says itself.
    keepShownNotes();
    if (showsUnsaved())
        static_cast<void>(m_store.finish());
    QString notice;
    try {
        // Text that cannot be saved is refused before anything is asked.
        QByteArray bytes =
            unedited ? m_shown.file.bytes : platform::encodeNotesFile(fileName, text, encoding);
        // Notes another program wrote since they were shown are overwritten
        // only when the user says so, and only those: if the name leads to
        // anything else by the moment the new notes would take its place,
        // nothing is written, and the question is asked again, about what
        // is there now, and about where the name leads when it is a link.
        const QString path = platform::fullPath(fileName);
        for (;;) {
            const platform::NotesLook looked = platform::lookAtNotesFile(fileName);
            if (changedSinceShown(onDisk(fileName, looked))) {
                const QString leadsTo = platform::linkTarget(fileName);
                const QString question =
                    leadsTo.isEmpty()
                        ? platform::says(os::Words::ChangedOverwrite).arg(fileName)
                        : platform::says(os::Words::ChangedOverwriteLink).arg(fileName, leadsTo);
                if (!m_panes.ask(question))
                    return;
            }
            bool saved = false;
            QString unflushed;
            const std::unique_ptr<os::OldBytesKeeper> keeper = m_store.oldNotesKeeper(path, bytes);
            // A slow disk keeps the window busy, never frozen.
            try {
                m_panes.whileBusy([&] {
                    saved =
                        platform::saveNotesFile(fileName, bytes, looked, keeper.get(), &unflushed);
                });
            } catch (const Error&) {
                // Old notes it may have left are looked at when the notes
                // are next shown.
                m_checkedOld.erase(path);
                throw;
            }
            if (const std::string failure = keeper->failure(); !failure.empty())
                notice = platform::says(os::Words::OldNotesNotRemoved)
                             .arg(fileName, QString::fromStdString(failure));
            if (saved) {
                // Saved, though not yet for sure past a power cut: said.
                if (!unflushed.isEmpty())
                    notice = joined(
                        platform::says(os::Words::SavedFolderUnflushed).arg(fileName, unflushed),
                        notice);
                break;
            }
        }

        // The file holds the notes now: old notes any earlier save left are
        // no longer to be put back.
        notice = joined(notice, oldNotesDropped(fileName, path));
        m_checkedOld.insert(path);
        // The notes are saved: nothing of them is kept any longer.
        if (m_shownPath == path) {
            forgetKept(m_shownPath);
            m_store.saved(path);
            m_shownKept = false;
            m_panes.setStratUnmodified();
            updateUnsavedMark();
        }
        // What is on disk now is what the pane shows, so the next save of
        // the same notes asks nothing.
        m_shown = {fileName, NotesOnDisk::Read, {}, {}};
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
        m_panes.tell(platform::says(os::Words::NotSaved).arg(error.message()));
        return;
    }
    if (!notice.isEmpty())
        m_panes.setStratNotice(notice);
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
    // The notes on screen chosen again: the way back to the file, which
    // throws away unsaved edits only when the user says so.
    if (mode == m_viewMode && m_tacticsShown && showsUnsaved()) {
        const QString fileName = QFileInfo(m_shownPath).fileName();
        if (!m_panes.ask(platform::says(os::Words::DiscardChanges).arg(fileName)))
            return;
        forgetKept(m_shownPath);
        m_shownKept = false;
        m_panes.setStratUnmodified();
    }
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
