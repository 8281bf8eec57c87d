#include "platform/unsavednotes.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>

namespace velkor::platform {

namespace {

// The first bytes of a kept copy, and the version of what follows.
constexpr quint32 copyMagic = 0x564b4e55; // "VKNU"
constexpr quint16 copyVersion = 1;
constexpr auto streamVersion = QDataStream::Qt_6_0;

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
std::optional<Value> deserialised(const QByteArray& data, quint32 magic, quint16 version, Read read)
{
    QDataStream in(data);
    in.setVersion(streamVersion);
    quint32 foundMagic = 0;
    quint16 foundVersion = 0;
    in >> foundMagic >> foundVersion;
    if (foundMagic != magic || foundVersion != version)
        return std::nullopt;
    Value value;
    if (!read(in, value) || in.status() != QDataStream::Ok || !in.atEnd())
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
            << notes.contentDigest();
    });
}

std::optional<UnsavedNotes> deserialise(const QByteArray& data)
{
    return deserialised<UnsavedNotes>(
        data, copyMagic, copyVersion, [](QDataStream& in, UnsavedNotes& notes) {
            qint32 origin = 0;
            qint32 encoding = 0;
            quint64 volume = 0;
            quint64 index = 0;
            in >> notes.path >> notes.text >> origin >> encoding >> volume >> index >> notes.digest;
            notes.origin = static_cast<UnsavedNotes::Origin>(origin);
            notes.encoding = static_cast<TextEncoding>(encoding);
            notes.identity = {volume, index};
            return origin >= UnsavedNotes::Unknown && origin <= UnsavedNotes::Unreadable &&
                   encoding >= 0 && encoding <= int(TextEncoding::Utf8WithMark);
        });
}

// The first bytes of kept old notes, and the version of what follows.
constexpr quint32 oldMagic = 0x564b4f4c; // "VKOL"
constexpr quint16 oldVersion = 1;

QByteArray serialise(const OldNotes& old)
{
    return serialised(oldMagic, oldVersion, [&](QDataStream& out) {
        out << old.path << quint64(old.identity.volume) << quint64(old.identity.index) << old.bytes
            << old.newDigest;
    });
}

std::optional<OldNotes> deserialiseOld(const QByteArray& data)
{
    return deserialised<OldNotes>(data, oldMagic, oldVersion, [](QDataStream& in, OldNotes& old) {
        quint64 volume = 0;
        quint64 index = 0;
        in >> old.path >> volume >> index >> old.bytes >> old.newDigest;
        old.identity = {volume, index};
        return true;
    });
}

std::optional<QByteArray> readCopy(const QString& name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

QString problemWith(const QString& name, const QString& reason)
{
    return QDir::toNativeSeparators(name) + QStringLiteral(": ") + reason;
}

QString writeCopy(const QString& name, const QByteArray& data)
{
    // The new copy is written beside the old one, flushed to the disk and
    // renamed over it: a crash at any moment leaves one whole copy.
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly))
        return problemWith(name, file.errorString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(data) != data.size() || !file.commit())
        return problemWith(name, file.errorString());
    // Its name too must outlive a power cut.
    os::flushFolder(QFileInfo(name).absoluteDir().filesystemAbsolutePath());
    return {};
}

} // namespace

QString programDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/io.github.velkor");
}

QByteArray contentDigest(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QByteArray UnsavedNotes::contentDigest() const
{
    return digest.isEmpty() ? platform::contentDigest(bytes) : digest;
}

UnsavedNotesStore::UnsavedNotesStore(const QString& folder)
    : m_folder(QDir::cleanPath(folder)),
      m_token(QString::number(QRandomGenerator::system()->generate64(), 16))
{
    // One thread, so the copies are written in the order they were asked for.
    m_writer.setMaxThreadCount(1);
}

void UnsavedNotesStore::prepare()
{
    // On first use, not at start-up: most runs keep nothing.
    if (std::exchange(m_prepared, true))
        return;
    const QFileDevice::Permissions userOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    if (!QDir().mkpath(m_folder)) {
        m_problem = problemWith(m_folder, QStringLiteral("the folder cannot be made"));
        return;
    }
    QFile::setPermissions(m_folder, userOnly);
    m_lock = std::make_unique<QLockFile>(m_folder + u'/' + m_token + QStringLiteral(".lock"));
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0))
        m_problem = problemWith(m_folder, QStringLiteral("the folder cannot be written"));
}

UnsavedNotesStore::~UnsavedNotesStore()
{
    m_writer.waitForDone();
}

QString UnsavedNotesStore::copyName(const QString& path, const QString& token,
                                    const QString& kind) const
{
    const QByteArray key =
        QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return m_folder + u'/' + QString::fromLatin1(key) + u'.' + token + u'.' + kind;
}

void UnsavedNotesStore::run(std::function<QString()> task)
{
    // The writer's queue is guarded inside Qt, where a race detector cannot
    // see it: each task is also handed over under a lock of the store's own.
    const std::lock_guard handing(m_handOff);
    m_writer.start([this, task = std::move(task)] {
        {
            const std::lock_guard handed(m_handOff);
        }
        const QString failure = task();
        if (failure.isEmpty())
            return;
        {
            const std::lock_guard locked(m_failureLock);
            if (m_failure.isEmpty())
                m_failure = failure;
        }
        QMetaObject::invokeMethod(
            &m_context,
            [this, failure] {
                if (m_report)
                    m_report(failure);
            },
            Qt::QueuedConnection);
    });
}

void UnsavedNotesStore::keep(UnsavedNotes notes)
{
    prepare();
    // A file's notes asked for again before the last ones were written are
    // written once, the newest: a slow disk never gathers copies in memory.
    const QString path = notes.path;
    {
        const std::lock_guard locked(m_pendingLock);
        const bool waiting = m_pending.count(path) > 0;
        m_pending.insert_or_assign(path, std::move(notes));
        if (waiting)
            return;
    }
    run([this, path] {
        std::optional<UnsavedNotes> newest;
        {
            const std::lock_guard locked(m_pendingLock);
            const auto found = m_pending.find(path);
            if (found == m_pending.end())
                return QString(); // forgotten meanwhile
            newest = std::move(found->second);
            m_pending.erase(found);
        }
        if (!m_problem.isEmpty())
            return m_problem;
        return writeCopy(copyName(path, m_token), serialise(*newest));
    });
}

void UnsavedNotesStore::forget(const QString& path)
{
    {
        const std::lock_guard locked(m_pendingLock);
        m_pending.erase(path);
    }
    run([this, path, prepared = m_prepared] {
        if (!prepared || !m_problem.isEmpty())
            return QString(); // nothing was kept
        QFile copy(copyName(path, m_token));
        if (copy.exists() && !copy.remove())
            return problemWith(copy.fileName(), copy.errorString());
        return QString();
    });
}

bool UnsavedNotesStore::hasEnded(const QString& token) const
{
    // Its lock file is held while it runs; one left by a run that crashed
    // names a process that is gone.
    QLockFile probe(m_folder + u'/' + token + QStringLiteral(".lock"));
    probe.setStaleLockTime(0);
    if (!probe.tryLock(0))
        return false;
    probe.unlock();
    return true;
}

QString UnsavedNotesStore::ownCopy(const QString& path, const QString& kind)
{
    // A copy taken over gets this run's name, which its lock must hold.
    prepare();
    const QString own = copyName(path, m_token, kind);
    if (QFile::exists(own))
        return own;
    const QString pattern = QFileInfo(copyName(path, QStringLiteral("*"), kind)).fileName();
    const QFileInfoList copies =
        QDir(m_folder).entryInfoList({pattern}, QDir::Files | QDir::Hidden, QDir::Time);
    for (const QFileInfo& copy : copies) {
        const QString token = copy.fileName().section(u'.', 1, 1);
        if (hasEnded(token) && QFile::rename(copy.filePath(), own))
            return own;
    }
    return {};
}

template <typename Copy>
std::optional<Copy> UnsavedNotesStore::takeCopy(const QString& path, const QString& kind,
                                                std::optional<Copy> (*read)(const QByteArray&))
{
    const QString own = ownCopy(path, kind);
    std::optional<QByteArray> data = own.isEmpty() ? std::nullopt : readCopy(own);
    std::optional<Copy> copy = data ? read(*data) : std::nullopt;
    // Each copy names the notes file it is for.
    if (copy && copy->path == path)
        return copy;
    return std::nullopt;
}

std::optional<UnsavedNotes> UnsavedNotesStore::take(const QString& path)
{
    return takeCopy(path, QStringLiteral("notes"), &deserialise);
}

std::optional<OldNotes> UnsavedNotesStore::takeOldNotes(const QString& path)
{
    return takeCopy(path, QStringLiteral("old"), &deserialiseOld);
}

QString UnsavedNotesStore::dropOldNotes(const QString& path)
{
    QFile copy(copyName(path, m_token, QStringLiteral("old")));
    if (m_prepared && copy.exists() && !copy.remove())
        return problemWith(copy.fileName(), copy.errorString());
    return {};
}

class UnsavedNotesStore::OldNotesKeeper : public os::OldBytesKeeper
{
public:
    OldNotesKeeper(UnsavedNotesStore& store, const QString& path, const QByteArray& newDigest)
        : m_store(store), m_path(path), m_newDigest(newDigest)
    {
    }

    void keep(const os::FileIdentity& file, std::string_view old) override
    {
        if (!m_store.m_problem.isEmpty())
            return;
        const QString name = m_store.copyName(m_path, m_store.m_token, QStringLiteral("old"));
        OldNotes notes{m_path, file, QByteArray(old.data(), qsizetype(old.size())), m_newDigest};
        // What an earlier save that could not put them back kept are the
        // notes from before it.
        if (std::optional<QByteArray> data = readCopy(name)) {
            if (std::optional<OldNotes> earlier = deserialiseOld(*data);
                earlier && earlier->path == m_path && earlier->identity == file)
                notes.bytes = std::move(earlier->bytes);
        }
        writeCopy(name, serialise(notes));
    }

    void drop() override { m_store.dropOldNotes(m_path); }

private:
    UnsavedNotesStore& m_store;
    QString m_path;
    QByteArray m_newDigest;
};

std::unique_ptr<os::OldBytesKeeper> UnsavedNotesStore::oldNotesKeeper(const QString& path,
                                                                      const QByteArray& newDigest)
{
    prepare();
    return std::make_unique<OldNotesKeeper>(*this, path, newDigest);
}

QString UnsavedNotesStore::finish()
{
    m_writer.waitForDone();
    const std::lock_guard locked(m_failureLock);
    return std::exchange(m_failure, QString());
}

void UnsavedNotesStore::onFailure(std::function<void(const QString&)> report)
{
    m_report = std::move(report);
}

} // namespace velkor::platform
