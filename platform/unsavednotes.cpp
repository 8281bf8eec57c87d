#include "platform/unsavednotes.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>

namespace velkor::platform {

namespace {

// The first bytes of a kept copy, and the version of what follows.
constexpr quint32 copyMagic = 0x564b4e55; // "VKNU"
constexpr quint16 copyVersion = 1;
constexpr auto streamVersion = QDataStream::Qt_6_0;

QByteArray serialise(const UnsavedNotes& notes)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(streamVersion);
    // QString goes as UTF-16 code units, so every character comes back as
    // it was, also one that is no valid Unicode.
    out << copyMagic << copyVersion << notes.path << notes.text << qint32(notes.origin)
        << qint32(notes.encoding) << quint64(notes.identity.volume) << quint64(notes.identity.index)
        << notes.contentDigest();
    return data;
}

std::optional<UnsavedNotes> deserialise(const QByteArray& data)
{
    QDataStream in(data);
    in.setVersion(streamVersion);
    quint32 magic = 0;
    quint16 version = 0;
    in >> magic >> version;
    if (magic != copyMagic || version != copyVersion)
        return std::nullopt;
    UnsavedNotes notes;
    qint32 origin = 0;
    qint32 encoding = 0;
    quint64 volume = 0;
    quint64 index = 0;
    in >> notes.path >> notes.text >> origin >> encoding >> volume >> index >> notes.digest;
    if (in.status() != QDataStream::Ok || !in.atEnd() || origin < UnsavedNotes::Unknown ||
        origin > UnsavedNotes::Unreadable || encoding < 0 ||
        encoding > int(TextEncoding::Utf8WithMark))
        return std::nullopt;
    notes.origin = static_cast<UnsavedNotes::Origin>(origin);
    notes.encoding = static_cast<TextEncoding>(encoding);
    notes.identity = {volume, index};
    return notes;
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

QString UnsavedNotesStore::copyName(const QString& path, const QString& token) const
{
    const QByteArray key =
        QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return m_folder + u'/' + QString::fromLatin1(key) + u'.' + token + QStringLiteral(".notes");
}

void UnsavedNotesStore::run(std::function<QString()> task)
{
    m_writer.start([this, task = std::move(task)] {
        const QString failure = task();
        if (failure.isEmpty())
            return;
        {
            const QMutexLocker locked(&m_failureLock);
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
        const QMutexLocker locked(&m_pendingLock);
        const bool waiting = m_pending.count(path) > 0;
        m_pending.insert_or_assign(path, std::move(notes));
        if (waiting)
            return;
    }
    run([this, path] {
        std::optional<UnsavedNotes> newest;
        {
            const QMutexLocker locked(&m_pendingLock);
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
        const QMutexLocker locked(&m_pendingLock);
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

std::optional<UnsavedNotes> UnsavedNotesStore::take(const QString& path)
{
    // A copy taken over gets this run's name, which its lock must hold.
    prepare();
    const QString own = copyName(path, m_token);
    const QString pattern = QFileInfo(copyName(path, QStringLiteral("*"))).fileName();
    const QFileInfoList copies =
        QDir(m_folder).entryInfoList({pattern}, QDir::Files | QDir::Hidden, QDir::Time);
    for (const QFileInfo& copy : copies) {
        QString name = copy.filePath();
        if (name != own) {
            const QString token = copy.fileName().section(u'.', 1, 1);
            if (!hasEnded(token) || QFile::exists(own) || !QFile::rename(name, own))
                continue;
            name = own;
        }
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        std::optional<UnsavedNotes> notes = deserialise(file.readAll());
        if (notes && notes->path == path)
            return notes;
    }
    return std::nullopt;
}

QString UnsavedNotesStore::finish()
{
    m_writer.waitForDone();
    const QMutexLocker locked(&m_failureLock);
    return std::exchange(m_failure, QString());
}

void UnsavedNotesStore::onFailure(std::function<void(const QString&)> report)
{
    m_report = std::move(report);
}

} // namespace velkor::platform
