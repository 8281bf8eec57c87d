#include "platform/backends/files/posixfile.h"
#include "platform/backends/files/savepolicy.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <linux/fs.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>

namespace velkor::os {

namespace {

using namespace posix;

// The requests to end the program that a user or the desktop sends (a kill,
// Ctrl+C or Ctrl+\ in the terminal, the end of the session) wait while a
// file is saved and act once the save is over, as they would have: a file
// written in place is whole again, and a new file written beside it has the
// name or is gone. A second request while one waits is not held: a save
// that hangs (a disk that no longer answers) must not keep the program from
// ending. Both go on at once to what the process does with such requests.
constexpr std::array<int, 4> endingSignals = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
std::array<std::atomic<bool>, endingSignals.size()> heldSignals{};
// What each request did before the save held it; set before the hold is.
std::array<struct sigaction, endingSignals.size()> passedOn{};
// Set once a second request came: from then on each goes on at once.
std::atomic<bool> passingOn{false};

void passOn(std::size_t i)
{
    const struct sigaction& action = passedOn[i];
    if (action.sa_handler == SIG_IGN)
        return;
    if (!(action.sa_flags & SA_SIGINFO) && action.sa_handler != SIG_DFL) {
        action.sa_handler(endingSignals[i]);
        return;
    }
    // Acts once this handler returns, which blocks the ending signals.
    ::sigaction(endingSignals[i], &action, nullptr);
    ::raise(endingSignals[i]);
}

void holdSignal(int signal)
{
    bool anyHeld = passingOn;
    for (const std::atomic<bool>& held : heldSignals)
        anyHeld = anyHeld || held;
    for (std::size_t i = 0; i < endingSignals.size(); ++i) {
        if (endingSignals[i] == signal && !anyHeld) {
            heldSignals[i] = true;
            return;
        }
    }
    passingOn = true;
    for (std::size_t i = 0; i < endingSignals.size(); ++i) {
        if (heldSignals[i].exchange(false))
            passOn(i);
    }
    for (std::size_t i = 0; i < endingSignals.size(); ++i) {
        if (endingSignals[i] == signal)
            passOn(i);
    }
}

class HeldSignals
{
public:
    HeldSignals()
    {
        // This thread keeps them pending; a thread of the toolkit that
        // would take one instead only notes it.
        sigset_t ending;
        sigemptyset(&ending);
        for (const int signal : endingSignals)
            sigaddset(&ending, signal);
        pthread_sigmask(SIG_BLOCK, &ending, &m_mask);
        struct sigaction note
        {
        };
        note.sa_handler = holdSignal;
        note.sa_mask = ending;
        note.sa_flags = SA_RESTART;
        passingOn = false;
        for (std::size_t i = 0; i < endingSignals.size(); ++i) {
            heldSignals[i] = false;
            m_replaced[i] = ::sigaction(endingSignals[i], nullptr, &m_actions[i]) == 0 &&
                            m_actions[i].sa_handler != SIG_IGN;
            passedOn[i] = m_actions[i];
            m_replaced[i] = m_replaced[i] && ::sigaction(endingSignals[i], &note, nullptr) == 0;
        }
    }
    ~HeldSignals()
    {
        for (std::size_t i = 0; i < endingSignals.size(); ++i) {
            if (m_replaced[i])
                ::sigaction(endingSignals[i], &m_actions[i], nullptr);
        }
        pthread_sigmask(SIG_SETMASK, &m_mask, nullptr);
        for (std::size_t i = 0; i < endingSignals.size(); ++i) {
            if (heldSignals[i].exchange(false))
                ::raise(endingSignals[i]);
        }
    }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    sigset_t m_mask{};
    std::array<struct sigaction, endingSignals.size()> m_actions{};
    std::array<bool, endingSignals.size()> m_replaced{};
};

bool hasExtendedAttributes(const std::string& path)
{
    const ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
    return size > 0;
}

// The steps of a save, as saveWithPolicy() takes them.
class PosixSave
{
public:
    PosixSave(const std::filesystem::path& path, std::uint64_t maxSize, const SaveOptions& options)
        : m_given(path.native()), m_maxSize(maxSize), m_options(options)
    {
    }

    FileStatus look(SaveTarget& target)
    {
        if (m_given.empty())
            return systemError(ENOENT);
        m_target = m_given;
        if (::stat(m_given.c_str(), &m_info) != 0) {
            const int code = errno;
            if (code != ENOENT)
                return systemError(code);
            // Nothing there: a new file, unless the name is a link to nothing.
            Stat link{};
            if (::lstat(m_given.c_str(), &link) == 0)
                return problem(FileStatus::BrokenLink);
            return ok();
        }

        // Through a link, the file it names is saved; the link stays.
        Stat link{};
        if (::lstat(m_given.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            if (char* resolved = ::realpath(m_given.c_str(), nullptr)) {
                m_target = resolved;
                std::free(resolved);
            }
        }
        Descriptor reader;
        if (const FileStatus readable = openForReading(m_target, m_maxSize, reader, m_info);
            readable.failed()) {
            target.unreadable = true;
            return readable;
        }
        // A file marked so that it does not change, or only grows, is not
        // replaced either, although its folder would let a new file take
        // its name.
        int flags = 0;
        if (::ioctl(reader.get(), FS_IOC_GETFLAGS, &flags) == 0) {
            if (flags & FS_IMMUTABLE_FL)
                return problem(FileStatus::Immutable);
            if (flags & FS_APPEND_FL)
                return problem(FileStatus::AppendOnly);
        }
        reader.reset();
        // Nor is a file the user may not write.
        if (::faccessat(AT_FDCWD, m_target.c_str(), W_OK, AT_EACCESS) != 0)
            return systemError(errno);
        target.exists = true;
        target.keepInPlace = m_info.st_nlink > 1 || hasExtendedAttributes(m_target);
        return ok();
    }

    ReplaceResult replace(std::string_view bytes, bool exists)
    {
        ConfirmTakenOut confirmOut;
        confirmOut.maxSize = m_maxSize;
        if (const SaveExpectation* expected = m_options.expected) {
            confirmOut.confirm = [this, expected](const FileIdentity& out, std::string_view old,
                                                  const FileIdentity& made) {
                // The file that had the name is the one the save expects,
                // and the name the user gave leads to the new one.
                FileIdentity named;
                if (!asExpected(*expected, out, old) || fileIdentity(m_given, named).failed() ||
                    named != made)
                    return problem(FileStatus::Changed);
                return ok();
            };
        }
        return saveByReplacing(
            m_target, exists ? &m_info : nullptr, bytes,
            [this] { return stillAsExpected(m_given, m_options.expected, m_maxSize); }, confirmOut);
    }

    FileStatus writeInPlace(std::string_view bytes)
    {
        return saveInPlace(m_target, m_info, bytes, m_maxSize, m_options.keeper,
                           [this](const FileIdentity& file, std::string_view old) {
                               return stillAsExpected(m_given, m_options.expected, file, old);
                           });
    }

    // The new name must outlive a power cut too.
    FileStatus flushFolder()
    {
        if (const int code = syncFolder(folderOf(m_target)))
            return systemError(code);
        return ok();
    }

private:
    std::string m_given;
    std::uint64_t m_maxSize;
    const SaveOptions& m_options;
    std::string m_target;
    Stat m_info{};
};

} // namespace

FileStatus saveFileBytes(const std::filesystem::path& path, std::string_view bytes,
                         std::uint64_t maxSize, SaveWay& way, const SaveOptions& options)
{
    // Whichever way the save goes, a request to end the program waits for it.
    const HeldSignals held;
    PosixSave steps(path, maxSize, options);
    return saveWithPolicy(steps, bytes, way);
}

} // namespace velkor::os
