#include "platform/unsavednotes.h"

#include "platform/error.h"
#include "platform/os/ownfiles.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>

#include <filesystem>

namespace velkor::platform {

namespace {

// Taken while a task is handed to a writer thread, and by the task first,
// before it reads anything it was given: the lock is found without them.
std::mutex& handOff()
{
    static std::mutex lock;
    return lock;
}

// The first bytes of a kept copy, and the version of what follows: 2 adds
// the folder's identity.
constexpr quint32 copyMagic = 0x564b4e55; // "VKNU"
constexpr quint16 copyVersion = 2;
constexpr auto streamVersion = QDataStream::Qt_6_0;

// The most that is read of a kept copy: notes a save can write, as UTF-16,
// with room to spare. Anything larger is no copy of the program's.
constexpr qint64 maxCopySize = qint64{64} << 20;

// A copy's bytes: its magic and version, then what write() puts in.
template <typename Write> QByteArray serialised(quint32 magic, quint16 version, Write write)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(streamVersion);
    out << magic << version;
    write(out);
    return data;
}

// What read() takes from a copy's bytes past its magic and version, or none
// where they are others, the bytes end early or go on after it.
template <typename Value, typename Read>
std::optional<Value> deserialised(const QByteArray& data, quint32 magic, quint16 lowest,
                                  quint16 version, Read read)
{
    QDataStream in(data);
    in.setVersion(streamVersion);
    quint32 foundMagic = 0;
    quint16 foundVersion = 0;
    in >> foundMagic >> foundVersion;
    if (foundMagic != magic || foundVersion < lowest || foundVersion > version)
        return std::nullopt;
    Value value;
    if (!read(in, value, foundVersion) || in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    return value;
}

QByteArray serialise(const UnsavedNotes& notes)
{
    return serialised(copyMagic, copyVersion, [&](QDataStream& out) {
        // QString goes as UTF-16 code units, so every character comes back
        // as it was, also one that is no valid Unicode.
        out << notes.path << notes.text << qint32(notes.origin) << qint32(notes.encoding)
            << quint64(notes.identity.volume) << quint64(notes.identity.index)
            << notes.contentDigest() << quint64(notes.folder.volume) << quint64(notes.folder.index);
    });
}

std::optional<UnsavedNotes> deserialise(const QByteArray& data)
{
    return deserialised<UnsavedNotes>(
        data, copyMagic, 1, copyVersion, [](QDataStream& in, UnsavedNotes& notes, quint16 version) {
            qint32 origin = 0;
            qint32 encoding = 0;
            quint64 volume = 0;
            quint64 index = 0;
            in >> notes.path >> notes.text >> origin >> encoding >> volume >> index >> notes.digest;
            notes.origin = static_cast<UnsavedNotes::Origin>(origin);
            notes.encoding = static_cast<TextEncoding>(encoding);
            notes.identity = {volume, index};
            if (version >= 2) {
                in >> volume >> index;
                notes.folder = {volume, index};
            }
            return origin >= UnsavedNotes::Unknown && origin <= UnsavedNotes::Unreadable &&
                   encoding >= 0 && encoding <= int(TextEncoding::Utf8WithMark);
        });
}

// The first bytes of kept old notes, and the version of what follows.
constexpr quint32 oldMagic = 0x564b4f4c; // "VKOL"
constexpr quint16 oldVersion = 2;

QByteArray serialise(const OldNotes& old)
{
    return serialised(oldMagic, oldVersion, [&](QDataStream& out) {
        out << old.path << quint64(old.identity.volume) << quint64(old.identity.index) << old.bytes
            << old.newBytes;
    });
}

std::optional<OldNotes> deserialiseOld(const QByteArray& data)
{
    // Those of the first version hold only the new bytes' digest: with no
    // new bytes to judge by, what they find is set aside, never lost.
    return deserialised<OldNotes>(data, oldMagic, 1, oldVersion,
                                  [](QDataStream& in, OldNotes& old, quint16 version) {
                                      quint64 volume = 0;
                                      quint64 index = 0;
                                      in >> old.path >> volume >> index >> old.bytes;
                                      if (version >= 2) {
                                          in >> old.newBytes;
                                      } else {
                                          QByteArray newDigest;
                                          in >> newDigest;
                                      }
                                      old.identity = {volume, index};
                                      return true;
                                  });
}

// A path of the program's text as the system takes it, every byte kept.
std::filesystem::path systemPath(const QString& path)
{
    return os::fromExactText(QDir::toNativeSeparators(path).toStdU16String());
}

QString problemWith(const QString& name, const QString& reason)
{
    return QDir::toNativeSeparators(name) + QStringLiteral(": ") + reason;
}

// Why an operation on the program's own files failed, in the words of the
// program's one table.
QString reasonOf(const os::OwnStatus& status, const QString& name)
{
    switch (status.kind) {
    case os::OwnStatus::Ok:
        break;
    case os::OwnStatus::System:
        return QString::fromStdString(os::describeSystemError(status.code).reason);
    case os::OwnStatus::Link:
        return says(os::Words::IsLink);
    case os::OwnStatus::NotFolder:
        return says(os::Words::NotAFolder);
    case os::OwnStatus::NotRegular:
        return says(os::Words::NotRegular);
    case os::OwnStatus::NotYours:
        return says(os::Words::NotYours)
            .arg(QString::fromStdString(status.owner), QString::fromStdString(os::userName()),
                 QDir::toNativeSeparators(name));
    case os::OwnStatus::TooLarge:
        return says(os::Words::KeptNotesTooLarge).arg(maxCopySize);
    }
    return {};
}

// Which file the system takes the path for: copies are named by it.
QByteArray keyOf(const QString& path)
{
    const std::string key = os::sameFileKey(systemPath(path));
    return QByteArray(key.data(), qsizetype(key.size()));
}

bool sameFile(const QString& one, const QString& other)
{
    return one == other || keyOf(one) == keyOf(other);
}

// The identity of the folder the file at path is in, or none.
std::optional<os::FileIdentity> folderOf(const QString& path)
{
    os::FileIdentity identity;
    const int slash = path.lastIndexOf(u'/');
    if (slash < 0 || os::fileIdentity(systemPath(path.left(std::max(slash, 1))), identity).failed())
        return std::nullopt;
    return identity;
}

QString fileNameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// A temporary file of the program's own, and the run it belongs to: an
// unfinished copy ("<copy>.tmp") or, of older runs, one a QSaveFile left.
const QRegularExpression& leftoverName()
{
    static const QRegularExpression name(
        QStringLiteral("^[0-9a-f]{32}\\.([0-9a-f]+)\\.(?:notes|old)\\.(?:tmp|[A-Za-z0-9]{6})$"));
    return name;
}

} // namespace

QString programDataFolder()
{
    // A relative folder named for programs' data is ignored, as the desktop's
    // rules say: it would put the notes beside the maps, wherever the
    // program runs.
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || QDir::isRelativePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/io.github.velkor");
}

QByteArray contentDigest(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

bool leftByCutSave(const QByteArray& now, const QByteArray& old, const QByteArray& saving)
{
    if (now == old || now == saving)
        return false;
    // Never shorter than both (the file is only cut to one of the two
    // lengths), never longer than either.
    if (now.size() < std::min(old.size(), saving.size()) ||
        now.size() > std::max(old.size(), saving.size()))
        return false;
    for (qsizetype i = 0; i < now.size(); ++i) {
        const char byte = now[i];
        const bool isNew = i < saving.size() && byte == saving[i];
        const bool isOld = i < old.size() ? byte == old[i] : byte == '\0';
        if (!isNew && !isOld)
            return false;
    }
    return true;
}

QByteArray UnsavedNotes::contentDigest() const
{
    return digest.isEmpty() ? platform::contentDigest(bytes) : digest;
}

UnsavedNotesStore::UnsavedNotesStore(const QString& folder)
    : m_folder(QDir::cleanPath(folder)),
      m_token(QString::number(QRandomGenerator::system()->generate64(), 16))
{
    // Where the folder cannot be used, the user's own one in the temporary
    // folder, one for each folder the notes belong in.
    const QByteArray belongs =
        QCryptographicHash::hash(m_folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(8);
    // None where the temporary folder is not there: its name is then empty,
    // and a folder at the top of the disk is nobody's to take.
    if (const QString temporary = QDir::tempPath(); !temporary.isEmpty())
        m_fallback = QDir::cleanPath(temporary) + QStringLiteral("/velkor-") +
                     QString::fromStdString(os::userName()) + u'-' + QString::fromLatin1(belongs);
    // One thread, so the copies are written in the order they were asked for.
    m_writer.setMaxThreadCount(1);
}

bool UnsavedNotesStore::usable(const QString& folder)
{
    std::filesystem::path where;
    const os::OwnStatus made = os::makeOwnFolder(systemPath(folder), where);
    if (made.failed()) {
        const QString at = QString::fromStdU16String(os::exactText(where));
        if (m_problem.isEmpty())
            m_problem = problemWith(at, reasonOf(made, at));
        return false;
    }
    auto lock = std::make_unique<QLockFile>(folder + u'/' + m_token + QStringLiteral(".lock"));
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (m_problem.isEmpty())
            m_problem = problemWith(folder, QStringLiteral("the folder cannot be written"));
        return false;
    }
    m_lock = std::move(lock);
    m_active = folder;
    return true;
}

void UnsavedNotesStore::prepare()
{
    // On first use, not at start-up: most runs keep nothing. Again at each
    // use until a folder can be used: space may come back.
    if (!m_active.isEmpty())
        return;
    m_prepared = true;
    m_problem.clear();
    if (usable(m_folder)) {
        clearLeftovers();
        return;
    }
    const QString problem = m_problem;
    if (!m_fallback.isEmpty() && usable(m_fallback)) {
        clearLeftovers();
        // Kept, but where the next start may not find them: said, with how
        // to mend the folder.
        failed(problem + says(os::Words::KeptInstead).arg(QDir::toNativeSeparators(m_fallback)));
        return;
    }
    m_problem = problem;
}

UnsavedNotesStore::~UnsavedNotesStore()
{
    // What could not be kept by then the program's end says, from what
    // finish() answered.
    m_writer.waitForDone();
}

QString UnsavedNotesStore::copyName(const QString& path, const QString& token,
                                    const QString& kind) const
{
    const QByteArray key =
        QCryptographicHash::hash(keyOf(path), QCryptographicHash::Sha256).toHex().left(32);
    return m_active + u'/' + QString::fromLatin1(key) + u'.' + token + u'.' + kind;
}

void UnsavedNotesStore::run(std::function<QString()> task)
{
    // The writer's queue is guarded inside Qt, where a race detector cannot
    // see it: each task is also handed over under a lock of the store's own.
    const std::lock_guard handing(handOff());
    m_writer.start([this, task = std::move(task)] {
        {
            const std::lock_guard handed(handOff());
        }
        const QString failure = task();
        if (failure.isEmpty())
            return;
        {
            const std::lock_guard locked(m_failureLock);
            if (m_failure.isEmpty())
                m_failure = failure;
        }
        failed(failure);
    });
}

void UnsavedNotesStore::failed(const QString& failure)
{
    QMetaObject::invokeMethod(
        &m_context,
        [this, failure] {
            if (m_report)
                m_report(failure);
        },
        Qt::QueuedConnection);
}

void UnsavedNotesStore::tell(const QString& notice)
{
    if (m_told.contains(notice))
        return;
    m_told << notice;
    QMetaObject::invokeMethod(
        &m_context,
        [this, notice] {
            if (m_notice)
                m_notice(notice);
        },
        Qt::QueuedConnection);
}

void UnsavedNotesStore::keep(UnsavedNotes notes)
{
    prepare();
    if (std::optional<os::FileIdentity> folder = folderOf(notes.path))
        notes.folder = *folder;
    m_folders[notes.path] = notes.folder;
    retryUnkept();
    schedule(std::move(notes));
}

void UnsavedNotesStore::schedule(UnsavedNotes notes)
{
    // A file's notes asked for again before the last ones were written are
    // written once, the newest: a slow disk never gathers copies in memory.
    const QString path = notes.path;
    {
        const std::lock_guard locked(m_pendingLock);
        m_retry.erase(path);
        const bool waiting = m_pending.count(path) > 0;
        m_pending.insert_or_assign(path, std::move(notes));
        if (waiting)
            return;
    }
    const QString folder = m_active;
    const QString problem = m_problem;
    const QString name = folder.isEmpty() ? QString() : copyName(path, m_token);
    const std::lock_guard handing(handOff());
    m_writer.start([this, path, name, problem] {
        {
            const std::lock_guard handed(handOff());
        }
        std::optional<UnsavedNotes> newest;
        {
            const std::lock_guard locked(m_pendingLock);
            const auto found = m_pending.find(path);
            if (found == m_pending.end())
                return; // forgotten meanwhile
            newest = std::move(found->second);
            m_pending.erase(found);
        }
        QString failure = problem;
        if (!name.isEmpty()) {
            // Renamed over the last good copy only once it is whole on the
            // disk: any failure leaves that copy as it was.
            const QByteArray data = serialise(*newest);
            const os::OwnStatus written =
                os::writeOwnFile(systemPath(name), systemPath(name + QStringLiteral(".tmp")),
                                 std::string_view(data.constData(), std::size_t(data.size())));
            failure = written.failed() ? problemWith(name, reasonOf(written, name)) : QString();
        }
        bool tell = false;
        {
            const std::lock_guard pending(m_pendingLock);
            const std::lock_guard locked(m_failureLock);
            if (failure.isEmpty()) {
                m_unkept.erase(path);
                return;
            }
            // Said once until every one is kept again; tried again at the
            // next keep, and at the end.
            tell = m_unkept.empty();
            m_unkept[path] = failure;
            if (!m_pending.count(path))
                m_retry.insert_or_assign(path, std::move(*newest));
        }
        if (tell)
            failed(failure);
    });
}

void UnsavedNotesStore::retryUnkept()
{
    std::map<QString, UnsavedNotes> retry;
    {
        const std::lock_guard locked(m_pendingLock);
        retry.swap(m_retry);
    }
    for (auto& [path, notes] : retry)
        schedule(std::move(notes));
}

void UnsavedNotesStore::forget(const QString& path)
{
    {
        const std::lock_guard locked(m_pendingLock);
        m_pending.erase(path);
        m_retry.erase(path);
    }
    m_folders.erase(path);
    if (m_active.isEmpty()) {
        const std::lock_guard locked(m_failureLock);
        m_unkept.erase(path);
        return; // nothing was kept
    }
    const QString copy = copyName(path, m_token);
    run([this, path, copy] {
        {
            const std::lock_guard locked(m_failureLock);
            m_unkept.erase(path);
        }
        const os::OwnStatus removed = os::removeOwnFile(systemPath(copy));
        return removed.failed() ? problemWith(copy, reasonOf(removed, copy)) : QString();
    });
}

void UnsavedNotesStore::saved(const QString& path)
{
    forget(path);
    if (m_active.isEmpty())
        return;
    // Notes kept by runs that ended before are older than what was saved.
    for (const QString& copy : endedCopies(path, QStringLiteral("notes"))) {
        run([copy] {
            const os::OwnStatus removed = os::removeOwnFile(systemPath(copy));
            return removed.failed() ? problemWith(copy, reasonOf(removed, copy)) : QString();
        });
    }
}

QString UnsavedNotesStore::keptBeforeMove(const QString& path) const
{
    const std::optional<os::FileIdentity> folder = folderOf(path);
    if (!folder)
        return {};
    for (const auto& [before, identity] : m_folders) {
        if (identity == *folder && fileNameOf(before) == fileNameOf(path) &&
            !sameFile(before, path) && folderOf(before) != folder)
            return before;
    }
    return {};
}

bool UnsavedNotesStore::hasEnded(const QString& token) const
{
    // Its lock file is held while it runs; one left by a run that crashed
    // names a process that is gone, and goes.
    const QString name = m_active + u'/' + token + QStringLiteral(".lock");
    QLockFile probe(name);
    probe.setStaleLockTime(0);
    if (!probe.tryLock(0)) {
        // A run, or a look like this one, stopped between making the lock
        // file and writing who holds it, leaves it empty: nobody's once it
        // is older than making and writing it takes. The lock removes it
        // only where nobody holds it.
        if (QFileInfo(name).size() != 0)
            return false;
        probe.setStaleLockTime(2000);
        if (!probe.tryLock(0))
            return false;
    }
    probe.unlock();
    return true;
}

void UnsavedNotesStore::clearLeftovers()
{
    const QDir folder(m_active);
    for (const QString& name :
         folder.entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden | QDir::System)) {
        const QString token = name.chopped(5);
        if (token != m_token && !token.contains(u'.'))
            hasEnded(token);
    }
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch match = leftoverName().match(name);
        if (match.hasMatch() && match.captured(1) != m_token && hasEnded(match.captured(1)))
            os::removeOwnFile(systemPath(folder.filePath(name)));
    }
}

QStringList UnsavedNotesStore::endedCopies(const QString& path, const QString& kind) const
{
    const QString own = copyName(path, m_token, kind);
    const QString pattern = QFileInfo(copyName(path, QStringLiteral("*"), kind)).fileName();
    QStringList ended;
    for (const QFileInfo& copy : QDir(m_active).entryInfoList(
             {pattern}, QDir::Files | QDir::Hidden | QDir::System, QDir::Time)) {
        if (copy.filePath() != own && hasEnded(copy.fileName().section(u'.', 1, 1)))
            ended << copy.filePath();
    }
    return ended;
}

std::optional<QByteArray> UnsavedNotesStore::readCopy(const QString& name)
{
    std::string bytes;
    const os::OwnStatus read = os::readOwnFile(systemPath(name), maxCopySize, bytes);
    if (read.failed()) {
        // A copy that is not there is nothing to say; any other is.
        if (read.kind != os::OwnStatus::System ||
            os::describeSystemError(read.code).number != os::FileNotFound)
            tell(says(os::Words::KeptNotesNotShown).arg(problemWith(name, reasonOf(read, name))));
        return std::nullopt;
    }
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

template <typename Copy>
std::optional<Copy> UnsavedNotesStore::takeCopy(const QString& path, const QString& kind,
                                                std::optional<Copy> (*read)(const QByteArray&))
{
    // A copy taken over gets this run's name, which its lock must hold.
    prepare();
    if (m_active.isEmpty())
        return std::nullopt;
    const QString own = copyName(path, m_token, kind);
    QStringList candidates{own};
    candidates << endedCopies(path, kind);
    for (const QString& name : candidates) {
        const std::optional<QByteArray> data = readCopy(name);
        std::optional<Copy> copy = data ? read(*data) : std::nullopt;
        // Each copy names the notes file it is for.
        if (!copy || !sameFile(copy->path, path))
            continue;
        // Where it cannot get this run's name, it is taken where it is:
        // read already, it is not lost for a name, and what a later save
        // or drop removes includes the copies of runs that have ended.
        if (name != own)
            static_cast<void>(os::renameOwnFile(systemPath(name), systemPath(own)));
        return copy;
    }
    return std::nullopt;
}

std::optional<UnsavedNotes> UnsavedNotesStore::takeMoved(const QString& path)
{
    const std::optional<os::FileIdentity> folder = folderOf(path);
    if (!folder)
        return std::nullopt;
    const QString own = copyName(path, m_token);
    for (const QFileInfo& copy : QDir(m_active).entryInfoList(
             {QStringLiteral("*.notes")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Time)) {
        if (!hasEnded(copy.fileName().section(u'.', 1, 1)))
            continue;
        const std::optional<QByteArray> data = readCopy(copy.filePath());
        std::optional<UnsavedNotes> notes = data ? deserialise(*data) : std::nullopt;
        // The same folder, which no longer has the name the notes were
        // kept by.
        if (!notes || notes->folder != *folder || fileNameOf(notes->path) != fileNameOf(path) ||
            folderOf(notes->path) == folder)
            continue;
        if (os::renameOwnFile(systemPath(copy.filePath()), systemPath(own)).failed())
            continue;
        return notes;
    }
    return std::nullopt;
}

void UnsavedNotesStore::tellStrays()
{
    if (std::exchange(m_strayTold, true) || m_active.isEmpty())
        return;
    for (const QFileInfo& copy : QDir(m_active).entryInfoList(
             {QStringLiteral("*.notes")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Time)) {
        if (!hasEnded(copy.fileName().section(u'.', 1, 1)))
            continue;
        const std::optional<QByteArray> data = readCopy(copy.filePath());
        const std::optional<UnsavedNotes> notes = data ? deserialise(*data) : std::nullopt;
        if (!notes)
            continue;
        const int slash = notes->path.lastIndexOf(u'/');
        std::error_code error;
        if (slash < 0 ||
            std::filesystem::exists(systemPath(notes->path.left(std::max(slash, 1))), error) ||
            error)
            continue;
        // Its folder is gone: the notes stay kept, and are written out as
        // plain text too, where any editor opens them.
        const QString text = copy.filePath() + QStringLiteral(".txt");
        const QByteArray bytes = notes->text.toUtf8();
        if (!QFileInfo::exists(text) &&
            os::writeOwnFile(systemPath(text), systemPath(text + QStringLiteral(".tmp")),
                             std::string_view(bytes.constData(), std::size_t(bytes.size())))
                .failed())
            continue;
        tell(says(os::Words::KeptNotesFolderGone)
                 .arg(QDir::toNativeSeparators(notes->path), QDir::toNativeSeparators(text)));
    }
}

std::optional<UnsavedNotes> UnsavedNotesStore::take(const QString& path)
{
    std::optional<UnsavedNotes> notes = takeCopy(path, QStringLiteral("notes"), &deserialise);
    if (!notes && !m_active.isEmpty())
        notes = takeMoved(path);
    tellStrays();
    if (notes) {
        if (std::optional<os::FileIdentity> folder = folderOf(path))
            m_folders[path] = *folder;
    }
    return notes;
}

std::optional<OldNotes> UnsavedNotesStore::takeOldNotes(const QString& path)
{
    return takeCopy(path, QStringLiteral("old"), &deserialiseOld);
}

QString UnsavedNotesStore::dropOldNotes(const QString& path)
{
    if (m_active.isEmpty())
        return {};
    // This run's own, and every one a run that has ended left: a run still
    // going may be saving the file now.
    QString problem;
    const QString own = copyName(path, m_token, QStringLiteral("old"));
    QStringList copies = endedCopies(path, QStringLiteral("old"));
    copies.prepend(own);
    for (const QString& copy : copies) {
        const os::OwnStatus removed = os::removeOwnFile(systemPath(copy));
        if (removed.failed() && problem.isEmpty())
            problem = problemWith(copy, reasonOf(removed, copy));
    }
    return problem;
}

QString UnsavedNotesStore::setOldNotesAside(const OldNotes& old, QString& problem)
{
    prepare();
    if (m_active.isEmpty()) {
        problem = m_problem;
        return {};
    }
    // "axis_bulge (old notes, 2026-12-14 10.22.05).txt", numbered where
    // that is taken.
    const QString stem = QFileInfo(old.path).completeBaseName() + QStringLiteral(" (old notes, ") +
                         QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH.mm.ss");
    QString name = m_active + u'/' + stem + QStringLiteral(").txt");
    for (int number = 2; QFileInfo::exists(name); ++number)
        name = m_active + u'/' + stem + QStringLiteral(", %1).txt").arg(number);
    const os::OwnStatus written =
        os::writeOwnFile(systemPath(name), systemPath(name + QStringLiteral(".tmp")),
                         std::string_view(old.bytes.constData(), std::size_t(old.bytes.size())));
    if (written.failed()) {
        problem = problemWith(name, reasonOf(written, name));
        return {};
    }
    const QString copy = copyName(old.path, m_token, QStringLiteral("old"));
    if (const os::OwnStatus removed = os::removeOwnFile(systemPath(copy)); removed.failed())
        problem = problemWith(copy, reasonOf(removed, copy));
    return name;
}

class UnsavedNotesStore::OldNotesKeeper : public os::OldBytesKeeper
{
public:
    OldNotesKeeper(UnsavedNotesStore& store, const QString& path, const QByteArray& newBytes)
        : m_store(store), m_path(path), m_newBytes(newBytes),
          m_name(store.m_active.isEmpty()
                     ? QString()
                     : store.copyName(path, store.m_token, QStringLiteral("old")))
    {
    }

    bool keep(const os::FileIdentity& file, std::string_view old) override
    {
        if (m_name.isEmpty())
            return failed(m_store.m_problem);
        OldNotes notes{m_path, file, QByteArray(old.data(), qsizetype(old.size())), m_newBytes};
        // What an earlier save that could not put them back kept are the
        // notes from before it.
        std::string earlierBytes;
        if (!os::readOwnFile(systemPath(m_name), maxCopySize, earlierBytes).failed()) {
            const QByteArray data(earlierBytes.data(), qsizetype(earlierBytes.size()));
            if (std::optional<OldNotes> earlier = deserialiseOld(data);
                earlier && earlier->path == m_path && earlier->identity == file)
                notes.bytes = std::move(earlier->bytes);
        }
        const QByteArray data = serialise(notes);
        const os::OwnStatus written =
            os::writeOwnFile(systemPath(m_name), systemPath(m_name + QStringLiteral(".tmp")),
                             std::string_view(data.constData(), std::size_t(data.size())));
        if (written.failed())
            return failed(problemWith(m_name, reasonOf(written, m_name)));
        return true;
    }

    void drop() override
    {
        if (m_name.isEmpty())
            return;
        if (const os::OwnStatus removed = os::removeOwnFile(systemPath(m_name)); removed.failed())
            failed(problemWith(m_name, reasonOf(removed, m_name)));
    }

    std::string failure() const override { return m_failure.toStdString(); }

private:
    bool failed(const QString& reason)
    {
        m_failure = reason;
        return false;
    }

    UnsavedNotesStore& m_store;
    QString m_path;
    QByteArray m_newBytes;
    QString m_name;
    QString m_failure;
};

std::unique_ptr<os::OldBytesKeeper> UnsavedNotesStore::oldNotesKeeper(const QString& path,
                                                                      const QByteArray& newBytes)
{
    prepare();
    return std::make_unique<OldNotesKeeper>(*this, path, newBytes);
}

QString UnsavedNotesStore::finish()
{
    prepare();
    retryUnkept();
    m_writer.waitForDone();
    const std::lock_guard locked(m_failureLock);
    if (!m_unkept.empty())
        return m_unkept.begin()->second;
    return std::exchange(m_failure, QString());
}

void UnsavedNotesStore::onFailure(std::function<void(const QString&)> report)
{
    m_report = std::move(report);
}

void UnsavedNotesStore::onNotice(std::function<void(const QString&)> notice)
{
    m_notice = std::move(notice);
}

} // namespace velkor::platform
