#pragma once

#include "platform/os/files.h"
#include "platform/textcodec.h"

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace velkor::platform {

// The program's own data folder: the desktop's folder for programs' data
// (~/.local/share on Linux, %LOCALAPPDATA% on Windows), in a folder named
// by the program's ID, apart from the map folder.
QString programDataFolder();

// Notes edited and not saved, as the player left them, with what they were
// read from, so that a later save still asks when the file changed since.
struct UnsavedNotes
{
    // What the notes file's name led to when the notes were read.
    enum Origin {
        Unknown,
        Read,       // a file, with this encoding, identity and content
        Missing,    // nothing at the name
        Unreadable, // something that could not be read
    };

    QString path; // the notes file's full path
    QString text;
    Origin origin = Unknown;
    TextEncoding encoding = TextEncoding::Utf8;
    os::FileIdentity identity;
    // The file's content as read, or, for notes kept by an earlier run,
    // only its SHA-256 digest.
    QByteArray bytes;
    QByteArray digest;

    // The digest of the content the notes were read from.
    QByteArray contentDigest() const;
};

// The SHA-256 digest of bytes.
QByteArray contentDigest(const QByteArray& bytes);

// The notes a notes file held before a save began to write over it in place,
// kept until the new notes are on the disk: a save cut short by a kill, a
// crash or a power cut leaves them, so that the file can be put back.
struct OldNotes
{
    QString path; // the notes file's full path
    os::FileIdentity identity;
    QByteArray bytes;     // what the file held
    QByteArray newDigest; // the SHA-256 digest of what the save was writing
};

// Unsaved notes kept on disk, one file per notes file, so that closing the
// window, a request to end the program, a crash or a power cut loses none
// of them. Each file is written whole under a new name, flushed and renamed
// into place, readable by its user only, on a thread of the store's own, so
// typing never waits for the disk.
//
// Each running program keeps its own copies, named by a token of its run
// that a lock file holds while it runs; a copy whose run has ended, by a
// close or a crash, is taken over by the next program that shows those
// notes. Two programs on one map folder so never write over each other's
// copies.
class UnsavedNotesStore
{
public:
    explicit UnsavedNotesStore(const QString& folder = programDataFolder() +
                                                       QStringLiteral("/unsaved"));
    // Waits until every copy asked for is written.
    ~UnsavedNotesStore();
    UnsavedNotesStore(const UnsavedNotesStore&) = delete;
    UnsavedNotesStore& operator=(const UnsavedNotesStore&) = delete;

    const QString& folder() const { return m_folder; }

    // Keeps the notes on disk soon, in place of what was kept for the same
    // file by this run.
    void keep(UnsavedNotes notes);
    // Removes what this run kept for the file.
    void forget(const QString& path);
    // The newest notes kept for the file, by this run or by one that has
    // ended (which this run then takes over); none when there are none, or
    // they cannot be read.
    std::optional<UnsavedNotes> take(const QString& path);

    // Keeps the old notes of one save of the notes file at path, of the bytes
    // whose digest is newDigest, for the save itself to call on any thread:
    // it writes them, flushed, before the save writes over the file, and
    // removes them once the save is done. Where this run kept old notes of
    // the file already, from a save that could not put them back, those are
    // the ones kept.
    std::unique_ptr<os::OldBytesKeeper> oldNotesKeeper(const QString& path,
                                                       const QByteArray& newDigest);
    // The old notes a save of the file left, by this run or by one that has
    // ended (which this run then takes over); none when there are none.
    std::optional<OldNotes> takeOldNotes(const QString& path);
    // Removes the old notes this run kept for the file. The reason it could
    // not, or an empty text.
    QString dropOldNotes(const QString& path);

    // Waits until everything asked for is done. The reason the first write
    // or removal that failed since the last call failed, or an empty text.
    QString finish();

    // Called, on the thread that made the store, with the reason of each
    // write that fails.
    void onFailure(std::function<void(const QString&)> report);

private:
    // Makes the folder and takes this run's lock, once.
    void prepare();
    // Kept copies end in ".notes", old notes in ".old".
    QString copyName(const QString& path, const QString& token,
                     const QString& kind = QStringLiteral("notes")) const;
    // This run's copy of the kind for the path, taking over the newest of a
    // run that has ended where this run has none; empty when there is none.
    QString ownCopy(const QString& path, const QString& kind);
    // This run's copy of the kind for the path, as read() makes it.
    template <typename Copy>
    std::optional<Copy> takeCopy(const QString& path, const QString& kind,
                                 std::optional<Copy> (*read)(const QByteArray&));
    class OldNotesKeeper;
    void run(std::function<QString()> task);
    bool hasEnded(const QString& token) const;

    QString m_folder;
    QString m_token;
    std::unique_ptr<QLockFile> m_lock;
    bool m_prepared = false;
    QString m_problem; // why the folder cannot be used
    QThreadPool m_writer;
    // The store's locks are the standard library's, whose hand-overs a race
    // detector sees. m_handOff is taken while a task is queued, and by the
    // task first.
    std::mutex m_handOff;
    QObject m_context; // for reports on the store's thread
    std::function<void(const QString&)> m_report;
    std::mutex m_failureLock;
    QString m_failure;
    // Notes asked to be kept and not written yet, by path.
    std::mutex m_pendingLock;
    std::map<QString, UnsavedNotes> m_pending;
};

} // namespace velkor::platform
