#pragma once

// What the tests do differently on the system they run on, in one place:
// tests/support/system_posix.cpp or system_win.cpp, whichever CMake builds.
//
// Rows that only one system can show are made only there, so the other
// system's table has no such row (and skips nothing):
//
//   posixRow("fifo") << QStringLiteral("fifo") << QStringLiteral("not a regular file");
//
// POSIX only: FIFOs, devices and symbolic links, permission bits, another
// owner, running as the ordinary user, immutable files. The fixtures below that
// make them fail the current test on Windows, where no row asks for them.

#include <QString>
#include <QTest>

#include <utility>
#include <vector>

namespace velkor::testsupport {

enum class System {
    Posix,
    Windows,
};

// A name the program's save gives the temporary file it writes the new
// notes of `name` to, before that takes the name; `number` makes it one of
// many.
QString saveTemporaryName(const QString& name, int number);

// Gives the file at path a second name, link, as a hard link: a save then
// writes over the file in place.
bool makeHardLink(const QString& path, const QString& link);

// The system the tests run on.
System testedSystem();

// A table row made only on one system; elsewhere the values streamed into it
// go nowhere.
class SystemRow
{
public:
    explicit SystemRow(QTestData* row) : m_row(row) {}

    template <typename T> SystemRow& operator<<(const T& value)
    {
        if (m_row)
            *m_row << value;
        return *this;
    }

private:
    QTestData* m_row;
};

// A row of what only POSIX has.
inline SystemRow posixRow(const char* name)
{
    return SystemRow(testedSystem() == System::Posix ? &QTest::newRow(name) : nullptr);
}

// The file name this system starts a program by: the name itself, or with
// ".exe" on Windows.
QString programFileName(const QString& name);

// Puts a program at the path that, each time it runs, appends to the file
// `log` a line of `name`, a space and the number of arguments it got. Fails
// the current test when it cannot.
void writeLoggingProgram(const QString& path, const QString& name, const QString& log);

// Puts something at the path that is not an ordinary file to read to its
// end, as a user's folder may hold one where a map file is expected:
//   "folder"       a folder
//   "fifo"         a FIFO, which blocks a reader until a writer comes
//   "fifo link"    a link to a FIFO beside it (the path with ".fifo" added)
//   "device link"  a link to a character device: one beside it (the path
//                  with ".device" added) where the test may make one, else
//                  /dev/null
//   "zero"         a link to /dev/zero, which never ends
//   "dangling"     a link to nothing
// All but "folder" POSIX only. Fails the current test when it cannot, or
// for another kind.
void makeHostileFile(const QString& kind, const QString& path);

// POSIX only: the ordinary user the rows about permissions run as where the
// tests run as root, who may read and write any file: nobody, in the group
// nogroup and no other, the same in this process (AsOrdinaryUser) and in a
// program it starts (runAsOrdinaryUser in processrunner.h). Where the tests
// run as an ordinary user already, they stay who they are.
inline constexpr unsigned ordinaryUser = 65534;
inline constexpr unsigned ordinaryGroup = 65534;

// POSIX only: makes the file one its owner may write but not read. Where the
// tests run as root, the ordinary user becomes its owner and may enter the
// folder; AsOrdinaryUser then reads as that user.
void makeWriteOnly(const QString& path, const QString& folder);

// POSIX only: where the tests run as root, gives the file or folder to the
// ordinary user, as a data folder of their own.
void giveToOrdinaryUser(const QString& path);

// POSIX only: runs the rest of a test as the ordinary user where the tests
// run as root; back to root by back() or when it goes. Fails the current
// test when the user cannot be changed.
class AsOrdinaryUser
{
public:
    AsOrdinaryUser();
    ~AsOrdinaryUser() { back(); }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

    void become();
    void back();

private:
    unsigned m_previousUser = 0;
    unsigned m_previousGroup = 0;
    std::vector<unsigned> m_previousGroups;
    bool m_changed = false;
};

// POSIX only: makes a file immutable (`chattr +i`), so that not even root
// may change it, and undoes that whatever way the test leaves, so the folder
// can go.
class ImmutableFile
{
public:
    explicit ImmutableFile(QString path) : m_path(std::move(path)) {}
    ~ImmutableFile() { clear(); }
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;

    // Empty when set, else why not; append-only in place of immutable.
    QString set(bool appendOnly = false);
    void clear();

private:
    QString m_path;
    QString m_flag; // the chattr flag set
    bool m_set = false;
};

// POSIX only: for as long as it lives, no file of this process grows past
// bytes: a write beyond fails (EFBIG), as under `ulimit -f`.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(long long bytes);
    ~FileSizeLimit() { lift(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    void lift();

private:
    long long m_previous = -1;
    bool m_set = false;
};

// POSIX only: for as long as it lives, the process makes files and folders
// with every permission it asks for, as under `umask 000`.
class OpenModeMask
{
public:
    OpenModeMask();
    ~OpenModeMask();
    OpenModeMask(const OpenModeMask&) = delete;
    OpenModeMask& operator=(const OpenModeMask&) = delete;

private:
    unsigned m_previous = 0;
};

// POSIX only: the permission bits of the file or folder at path, not
// following a link; -1 where there is nothing.
int permissionsOf(const QString& path);

// Whether nobody but the user may read or write the file at path: on POSIX
// its permission bits; on Windows a file takes the access list of its
// folder, which for the program's data folder is the user's alone, so any
// file there is.
bool onlyTheUsers(const QString& path);

} // namespace velkor::testsupport
