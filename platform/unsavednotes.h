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

    // The folder the notes file was in when the notes were kept, which a
    // folder renamed or moved on the same disk keeps.
    os::FileIdentity folder;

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
    QByteArray bytes;    // what the file held
    QByteArray newBytes; // what the save was writing
};

// Whether a file that holds `now` is what a save in place of `saving` over
// `old` can have left when it was cut short at any point: the file grown
// with zero bytes to the new length, the new bytes written from the start
// over the old ones (or partly written back again), before the file got its
// new length; every byte at the offset where the old or the new bytes have
// it, or zero past the old bytes' end. Neither the old bytes whole nor the
// new bytes whole count: those a save leaves when it is done.
bool leftByCutSave(const QByteArray& now, const QByteArray& old, const QByteArray& saving);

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
//
// Copies are named by the notes file as the system tells files apart (the
// path's exact bytes on POSIX, without regard to case on Windows), and hold
// the identity of its folder, so that a folder renamed or moved finds its
// notes again. The folder is the user's alone and no link; where it is not,
// the player is told why and how to mend it, and the notes are kept in a
// folder of the user's in the temporary folder until then. A copy is read
// only when it is the user's, no link, and of a size that can be notes.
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
    // The notes of the file were saved: removes what this run kept for it,
    // and what runs that have ended kept.
    void saved(const QString& path);
    // The path under which this run keeps notes of the same file name in
    // the folder that path is in now, by the name that folder had before it
    // was renamed or moved; empty when there is none.
    QString keptBeforeMove(const QString& path) const;
    // The newest notes kept for the file, by this run or by one that has
    // ended (which this run then takes over); none when there are none, or
    // they cannot be read.
    std::optional<UnsavedNotes> take(const QString& path);

    // Keeps the old notes of one save of the notes file at path, that writes
    // newBytes, for the save itself to call on any thread: it writes them,
    // flushed, before the save writes over the file, and removes them once
    // the save is done; where they cannot be written, it says why and the
    // save writes nothing. Where this run kept old notes of the file
    // already, from a save that could not put them back, those are the ones
    // kept.
    std::unique_ptr<os::OldBytesKeeper> oldNotesKeeper(const QString& path,
                                                       const QByteArray& newBytes);
    // The old notes a save of the file left, by this run or by one that has
    // ended (which this run then takes over); none when there are none.
    std::optional<OldNotes> takeOldNotes(const QString& path);
    // Removes the old notes this run and every run that has ended kept for
    // the file: the file was saved whole since. The reason it could not, or
    // an empty text.
    QString dropOldNotes(const QString& path);
    // Writes old notes out as a plain text file of their own in the store's
    // folder, readable by the user only, and removes the kept copy: for old
    // notes that cannot be put back because the file was changed since. The
    // new file's full path; empty, with the reason in problem, where it could
    // not be written.
    QString setOldNotesAside(const OldNotes& old, QString& problem);

    // Tries again what could not be kept, and waits until everything asked
    // for is done. Why notes are not kept now, or why the first removal
    // that failed since the last call failed; an empty text when all is
    // kept.
    QString finish();

    // Called, on the thread that made the store, with the reason when notes
    // cannot be kept, once until all are kept again.
    void onFailure(std::function<void(const QString&)> report);
    // Called, on the thread that made the store, with what the player
    // should know about kept notes: ones that cannot be shown, or whose
    // folder is no longer there.
    void onNotice(std::function<void(const QString&)> notice);

private:
    // Makes the folder (or, where it cannot be used, the one in the
    // temporary folder) and takes this run's lock there; again at each use
    // until it succeeds.
    void prepare();
    bool usable(const QString& folder);
    // Kept copies end in ".notes", old notes in ".old".
    QString copyName(const QString& path, const QString& token,
                     const QString& kind = QStringLiteral("notes")) const;
    // The copies of the kind for the path by runs that have ended, newest
    // first.
    QStringList endedCopies(const QString& path, const QString& kind) const;
    // This run's copy of the kind for the path, taking over the newest of a
    // run that has ended where this run has none, as read() makes it.
    template <typename Copy>
    std::optional<Copy> takeCopy(const QString& path, const QString& kind,
                                 std::optional<Copy> (*read)(const QByteArray&));
    // A copy of a run that has ended, kept in the folder path is in now
    // under the name it had before it was renamed or moved, taken over.
    std::optional<UnsavedNotes> takeMoved(const QString& path);
    // Says, once, where notes of folders no longer there are kept.
    void tellStrays();
    // A copy's bytes, or none, with what the player should know said.
    std::optional<QByteArray> readCopy(const QString& name);
    class OldNotesKeeper;
    void run(std::function<QString()> task);
    // Queues the newest notes asked for the path to be written.
    void schedule(UnsavedNotes notes);
    void retryUnkept();
    void failed(const QString& failure);
    void tell(const QString& notice);
    bool hasEnded(const QString& token) const;
    // Removes the lock files and unfinished copies of runs that have ended.
    void clearLeftovers();

    QString m_folder;   // where the copies belong
    QString m_active;   // where they are kept: m_folder, or the temporary one
    QString m_fallback; // the folder in the temporary folder
    QString m_token;
    std::unique_ptr<QLockFile> m_lock;
    bool m_prepared = false;
    QString m_problem; // why the folder cannot be used
    QThreadPool m_writer;
    // The store's locks are the standard library's, whose hand-overs a race
    // detector sees. A lock of every store's (unsavednotes.cpp) is taken
    // while a task is queued, and by the task first.
    QObject m_context; // for reports on the store's thread
    std::function<void(const QString&)> m_report;
    std::function<void(const QString&)> m_notice;
    bool m_strayTold = false;
    QStringList m_told;
    // The folder of each file this run keeps notes of.
    std::map<QString, os::FileIdentity> m_folders;
    std::mutex m_failureLock;
    QString m_failure;                       // a removal that failed
    std::map<QString, QString> m_unkept;     // why the newest notes of a path are not kept
    std::map<QString, UnsavedNotes> m_retry; // those notes, to try again
    // Notes asked to be kept and not written yet, by path.
    std::mutex m_pendingLock;
    std::map<QString, UnsavedNotes> m_pending;
};

} // namespace velkor::platform
