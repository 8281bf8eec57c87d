// The Windows file backend against the real file system (Wine's under
// Linux): reading whole files, the reasons a read or save fails, and the two
// ways a save goes. Run as `backends_files_win file-size-limit` under a file
// size limit of 4 MiB, it saves more than that, so that writing fails part
// way; run as `backends_files_win full-disk FOLDER` with FOLDER on a disk of
// 1 MiB, it saves more than fits, so that the disk is full.

#include "platform/os/errornumbers.h"
#include "platform/os/files.h"
#include "tests/support/check.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

using namespace velkor::os;
namespace fs = std::filesystem;

namespace {

// A path in the "\\?\" form, which every file function takes whatever its
// length: for the test's own files in folders over the classic limit.
std::wstring longForm(const fs::path& path)
{
    // A path that already carries the "\\?\" prefix comes back unchanged, so removeTree can pass
    // its own long-form child paths back through here without getting the prefix twice.
    if (path.native().starts_with(L"\\\\?\\"))
        return path.native();
    // (Made whole only where it is not: a whole path's last name may be a
    // device's, which the system would make whole into the device.)
    std::wstring full = path.is_absolute() ? path.native() : fs::absolute(path).native();
    // With the "\\?\" prefix the system takes the path as it stands and no longer turns '/' into
    // '\', so the slashes are turned here; a path like "C:/t/deep/aaa" becomes
    // "\\?\C:\t\deep\aaa".
    for (wchar_t& ch : full) {
        if (ch == L'/')
            ch = L'\\';
    }
    return L"\\\\?\\" + full;
}

// Writes the test's own fixture bytes, bypassing the backend under test, and answers true only
// when the file opened and every byte went out.
bool writeBytes(const fs::path& path, const std::string& bytes)
{
    // CREATE_ALWAYS makes the file or empties one already there, so each row starts from exactly
    // `bytes`; share mode 0 keeps others out only while the handle is open.
    const HANDLE file = CreateFileW(longForm(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD done = 0;
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
    CloseHandle(file);
    // A short write counts as failure even when WriteFile itself succeeded.
    return ok && done == bytes.size();
}

// Reads through the backend with a 4 MiB cap (4 << 20 = 4,194,304 bytes).
std::string readBytes(const fs::path& path)
{
    std::string bytes;
    const FileStatus status = readFileBytes(path, 4 << 20, bytes);
    // A failed read gives a marker text rather than an empty string, so a comparison against
    // expected notes fails visibly instead of matching an empty file.
    return status.failed() ? "<unreadable>" : bytes;
}

// The names in a folder, as the system lists them.
std::vector<std::wstring> entryNames(const fs::path& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    // The "\*" pattern lists everything in the folder; a folder that cannot be searched gives an
    // empty list.
    const HANDLE search = FindFirstFileW((longForm(folder) + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = found.cFileName;
        // The "." and ".." entries are left out so that counts and listings hold only real names.
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// Removes a folder and everything in it, however deep.
void removeTree(const fs::path& folder)
{
    for (const std::wstring& name : entryNames(folder)) {
        const std::wstring path = longForm(folder) + L"\\" + name;
        // Folders are emptied by recursion before RemoveDirectoryW is called on them at the end.
        if (GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) {
            removeTree(path);
        } else {
            // Attributes are reset first because DeleteFileW refuses a read-only file, and rows
            // here set read-only, hidden and system attributes.
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(path.c_str());
        }
    }
    RemoveDirectoryW(longForm(folder).c_str());
}

fs::path makeScratch()
{
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, temp);
    // The scratch folder is named by process id under the system's temp folder.
    const fs::path folder =
        fs::path(temp) / (L"velkor-files-" + std::to_wstring(GetCurrentProcessId()));
    // Anything left under the same name by an earlier run is cleared before the folder is made
    // again.
    removeTree(folder);
    fs::create_directories(folder);
    return folder;
}

// The number of names in a folder; rows compare it before and after a save to see that no extra
// file was left behind.
std::size_t entries(const fs::path& folder)
{
    return entryNames(folder).size();
}

// Runs what a row does, and fails the row when it has not come back within
// ten seconds: a read that waits on a device must not stall the run.
template <typename Work> void withinTenSeconds(const char* row, Work work)
{
    // The work runs on its own thread so the wait below can give up on it after ten seconds.
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
        return;
    velkor::testsupport::record(false, __FILE__, __LINE__,
                                std::string(row) + ": did not come back within ten seconds");
    std::printf("(the test stops here: the row's work never came back)\n");
    std::fflush(stdout);
    // The process is ended outright because the future from std::async waits for its thread when
    // destroyed, so returning would stall on the same stuck work.
    TerminateProcess(GetCurrentProcess(), 1);
}

std::string narrow(const std::wstring& text)
{
    // Each wide character is cut down to one byte, which keeps the ASCII names used in row titles
    // as they are.
    return std::string(text.begin(), text.end());
}

// CR LF line ends and bytes above 127 check that reads and saves keep bytes exactly, with no text
// translation.
const std::string oldNotes = "Old notes\r\nHold the ridge, caf\xe9 \x80 5\r\n";
const std::string newNotes = "New\r\n";

// Saves over the 4 MiB file size limit the test runs under.
void saveOverTheLimit(const fs::path& folder, const fs::path& notes)
{
    // 5 << 20 is 5,242,880 bytes, past the 4 MiB (4,194,304-byte) limit the process runs under.
    const std::string tooLarge(5 << 20, 'x');
    SaveWay way = SaveWay::Replaced;
    {
        const char* row = "over the limit: the new file's write fails, and it is removed";
        CHECK(row, writeBytes(notes, oldNotes));
        const std::size_t before = entries(folder);
        // The limit stops the new file part way; the row expects a system error, the old bytes
        // unchanged and the folder's count as before, so the partial new file was removed.
        const FileStatus status = saveFileBytes(notes, tooLarge, 1 << 20, way);
        CHECK_EQ(row, int(status.kind), int(FileStatus::System));
        CHECK_EQ(row, readBytes(notes), oldNotes);
        CHECK_EQ(row, entries(folder), before);
    }
    {
        // Wine sets the end of the file past the limit, so the write is
        // what fails, part way.
        const char* row = "over the limit in place: the write fails, the old bytes go back";
        const fs::path other = folder / L"other.txt";
        // A second name for the same file makes the save write in place rather than replace, so
        // the old bytes must be written back after the failure.
        CHECK(row, CreateHardLinkW(other.c_str(), notes.c_str(), nullptr));
        const std::size_t before = entries(folder);
        const FileStatus status = saveFileBytes(notes, tooLarge, 1 << 20, way);
        CHECK_EQ(row, int(status.kind), int(FileStatus::System));
        CHECK_EQ(row, int(status.left), int(FileStatus::PutBack));
        CHECK_EQ(row, readBytes(notes), oldNotes);
        CHECK_EQ(row, readBytes(other), oldNotes);
        CHECK_EQ(row, entries(folder), before);
        fs::remove(other);
    }
}

// Saves more than the disk the test runs on holds (1 MiB): the new notes do
// not fit, and the save says the disk is full.
void saveOnAFullDisk(const fs::path& folder)
{
    const fs::path notes = folder / L"axis_x.txt";
    const fs::path other = folder / L"other.txt";
    // 2 << 20 is 2 MiB, twice what the 1 MiB disk holds.
    const std::string tooLarge(2 << 20, 'x');
    struct Row
    {
        const char* name;
        bool secondLink; // written in place
    };
    for (const Row row : {Row{"a full disk, replaced: the new file does not fit and goes", false},
                          Row{"a full disk, in place: nothing of the old notes is lost", true}}) {
        CHECK(row.name, writeBytes(notes, oldNotes));
        // The second row links a second name first, which makes the save go in place; the first
        // row has one name and is replaced.
        if (row.secondLink)
            CHECK(row.name, CreateHardLinkW(other.c_str(), notes.c_str(), nullptr));
        const std::size_t before = entries(folder);
        // `way` is handed in as the opposite of what the save should choose, so the check after
        // the fitting save shows the save itself set it.
        SaveWay way = row.secondLink ? SaveWay::Replaced : SaveWay::InPlace;
        const FileStatus status = saveFileBytes(notes, tooLarge, 4 << 20, way);
        CHECK_EQ(row.name, int(status.kind), int(FileStatus::System));
        const SystemError error = describeSystemError(status.code);
        CHECK_EQ(row.name, error.number, int(DiskFull));
        CHECK_EQ(row.name, error.reason, std::string("disk full"));
        // Either outcome is accepted: the old file was never touched, or it was touched and put
        // back.
        CHECK(row.name, status.left == FileStatus::Untouched || status.left == FileStatus::PutBack);
        CHECK_EQ(row.name, readBytes(notes), oldNotes);
        if (row.secondLink)
            CHECK_EQ(row.name, readBytes(other), oldNotes);
        CHECK_EQ(row.name, entries(folder), before);
        // The failed save took no room: notes that fit are saved the same way.
        const std::string fits(100 << 10, 'y');
        CHECK(row.name, !saveFileBytes(notes, fits, 4 << 20, way).failed());
        CHECK(row.name, way == (row.secondLink ? SaveWay::InPlace : SaveWay::Replaced));
        CHECK_EQ(row.name, readBytes(notes), fits);
        CHECK_EQ(row.name, entries(folder), before);
        // Both names are removed so the next row starts on an empty folder; in the first row
        // "other" never existed.
        fs::remove(other);
        fs::remove(notes);
    }
}

// Notes in folders deeper than the classic limit of 260 characters, named
// with '/' as Qt names them: read and saved byte for byte both ways, and the
// save's new file gone afterwards.
void deepFolders(const fs::path& scratch)
{
    // Backslashes from the temp path are turned to '/' so every name in the path uses '/'.
    std::wstring deep = scratch.native() + L"/deep";
    for (wchar_t& ch : deep) {
        if (ch == L'\\')
            ch = L'/';
    }
    CreateDirectoryW(longForm(deep).c_str(), nullptr);
    for (const wchar_t part : {L'a', L'b', L'c'}) {
        // Three names of 100 characters each, plus their slashes, push the notes path past 300
        // characters.
        deep += L"/" + std::wstring(100, part);
        CreateDirectoryW(longForm(deep).c_str(), nullptr);
    }
    const fs::path notes = deep + L"/axis_x.txt";
    const fs::path other = deep + L"/other.txt";
    std::string saved = "Deep notes\r\n";
    // 300 numbered lines make the saved bytes several kilobytes, well under the 1 MiB cap, so the
    // save must handle more than one small write.
    for (int i = 0; i < 300; ++i)
        saved += "Hold the bridge at Arnhem, caf\xe9 \x80 " + std::to_string(i) + "\r\n";
    struct Row
    {
        const char* name;
        bool secondLink;
        SaveWay way;
    };
    for (const Row row :
         {Row{"a deep folder, replaced", false, SaveWay::Replaced},
          Row{"a deep folder, in place with a second hard link", true, SaveWay::InPlace}}) {
        // Guards that the path really is past the classic limit, whatever the temp folder's
        // length.
        CHECK(row.name, notes.native().size() > 300);
        CHECK(row.name, writeBytes(notes, oldNotes));
        if (row.secondLink)
            CHECK(row.name,
                  CreateHardLinkW(longForm(other).c_str(), longForm(notes).c_str(), nullptr));
        const std::vector<std::wstring> before = entryNames(deep);
        CHECK_EQ(row.name, readBytes(notes), oldNotes);
        // Again started opposite to the expected way, so the check against row.way proves the save
        // chose it.
        SaveWay way = row.secondLink ? SaveWay::Replaced : SaveWay::InPlace;
        const FileStatus status = saveFileBytes(notes, saved, 1 << 20, way);
        CHECK_EQ(row.name, int(status.kind), int(FileStatus::Ok));
        CHECK(row.name, way == row.way);
        CHECK_EQ(row.name, readBytes(notes), saved);
        if (row.secondLink)
            CHECK_EQ(row.name, readBytes(other), saved);
        // The listing must be name for name the same as before, so the save's new file did not
        // stay behind.
        CHECK(row.name, entryNames(deep) == before);
        FileIdentity identity;
        CHECK(row.name, !fileIdentity(notes, identity).failed());
        CHECK(row.name, isOrdinaryFile(notes));
        DeleteFileW(longForm(other).c_str());
        DeleteFileW(longForm(notes).c_str());
    }
}

// The names Windows keeps for its devices, as a notes file's name: reading
// says it is no regular file, at once (CON would wait for typed input),
// and a save refuses without opening the device or making anything.
void deviceNames(const fs::path& folder)
{
    // Plain names, a lower-case one, names with an extension, one with a space before the dot and
    // one with two dots: each is still taken as a device's name.
    for (const wchar_t* name : {L"CON", L"NUL", L"COM1", L"LPT1", L"PRN", L"aux", L"nul.txt",
                                L"Con .txt", L"COM1.notes.txt"}) {
        const std::string row = "a device's name as the notes' name: " + narrow(name);
        const fs::path path = folder / name;
        const std::vector<std::wstring> before = entryNames(folder);
        // The calls run under a ten-second guard because a read of CON could wait for typed input
        // forever.
        withinTenSeconds(row.c_str(), [&] {
            std::string bytes;
            CHECK_EQ(row, int(readFileBytes(path, 100, bytes).kind), int(FileStatus::NotRegular));
            SaveWay way = SaveWay::Replaced;
            CHECK_EQ(row, int(saveFileBytes(path, newNotes, 100, way).kind),
                     int(FileStatus::NotRegular));
            FileIdentity identity;
            CHECK_EQ(row, int(fileIdentity(path, identity).kind), int(FileStatus::NotRegular));
            CHECK(row, !isOrdinaryFile(path));
        });
        // Checked after the guard returns: nothing was made in the folder by any of the four
        // calls.
        CHECK(row, entryNames(folder) == before);
    }
}

// A folder named like a device holds files as any folder does: only a
// path's last name can be a device.
void foldersNamedLikeDevices(const fs::path& scratch)
{
    for (const wchar_t* name : {L"CON", L"NUL", L"COM1"}) {
        const std::string row = "a folder named " + narrow(name) + ": read and saved";
        const fs::path folder = scratch / name;
        // The long form keeps the system from turning the name into the device, so a real folder
        // named CON, NUL or COM1 is made.
        CHECK(row, CreateDirectoryW(longForm(folder).c_str(), nullptr));
        const fs::path notes = folder / L"axis_x.txt";
        CHECK(row, writeBytes(notes, oldNotes));
        withinTenSeconds(row.c_str(), [&] {
            CHECK_EQ(row, readBytes(notes), oldNotes);
            SaveWay way = SaveWay::InPlace;
            CHECK_EQ(row, int(saveFileBytes(notes, newNotes, 100, way).kind), int(FileStatus::Ok));
            // `way` starts as InPlace, and a file with one name is expected to be replaced, so the
            // save changed it.
            CHECK(row, way == SaveWay::Replaced);
            CHECK_EQ(row, readBytes(notes), newNotes);
        });
        // Only the notes are left in the folder after the save, so no other file stayed behind.
        CHECK(row, entryNames(folder) == std::vector<std::wstring>{L"axis_x.txt"});
        DeleteFileW(longForm(notes).c_str());
        RemoveDirectoryW(longForm(folder).c_str());
    }
}
} // namespace

// With "file-size-limit" or "full-disk FOLDER" as arguments only that one scenario runs; otherwise
// the rows below run in order on one notes file.
int main(int argc, char** argv)
{
    const fs::path folder = makeScratch();
    const fs::path notes = folder / L"axis_x.txt";
    SaveWay way = SaveWay::Replaced;
    if (argc == 2 && std::string(argv[1]) == "file-size-limit") {
        saveOverTheLimit(folder, notes);
        removeTree(folder);
        return velkor::testsupport::finish();
    }
    if (argc == 3 && std::string(argv[1]) == "full-disk") {
        // The full-disk rows use the folder given on the command line, not the scratch folder,
        // which is still made and then removed.
        saveOnAFullDisk(argv[2]);
        removeTree(folder);
        return velkor::testsupport::finish();
    }

    {
        const char* row = "reads every byte";
        // Later rows rely on this content: each expects oldNotes until the "a plain file is
        // replaced" row replaces it.
        CHECK(row, writeBytes(notes, oldNotes));
        CHECK_EQ(row, readBytes(notes), oldNotes);
    }
    {
        const char* row = "missing file";
        std::string bytes;
        const FileStatus status = readFileBytes(folder / L"missing.txt", 100, bytes);
        CHECK_EQ(row, int(status.kind), int(FileStatus::System));
        const SystemError error = describeSystemError(status.code);
        CHECK_EQ(row, error.number, int(FileNotFound));
        CHECK_EQ(row, error.reason, std::string("file not found"));
    }
    {
        const char* row = "a folder at the name";
        const fs::path name = folder / L"allied_x.txt";
        fs::create_directory(name);
        std::string bytes;
        CHECK_EQ(row, int(readFileBytes(name, 100, bytes).kind), int(FileStatus::IsFolder));
        CHECK_EQ(row, int(saveFileBytes(name, newNotes, 100, way).kind), int(FileStatus::IsFolder));
        CHECK(row, fs::is_directory(name));
        fs::remove(name);
    }
    {
        const char* row = "too large: not read, not overwritten";
        std::string bytes;
        // oldNotes is longer than 10 bytes, so a cap of 10 makes both the read and the save refuse
        // it.
        CHECK_EQ(row, int(readFileBytes(notes, 10, bytes).kind), int(FileStatus::TooLarge));
        const FileStatus status = saveFileBytes(notes, newNotes, 10, way);
        CHECK_EQ(row, int(status.kind), int(FileStatus::TooLarge));
        // `unread` shows the save stopped before reading the old file, and the bytes below show it
        // wrote nothing.
        CHECK(row, status.unread);
        CHECK_EQ(row, readBytes(notes), oldNotes);
    }
    {
        const char* row = "read-only attribute";
        CHECK(row, SetFileAttributesW(notes.c_str(), FILE_ATTRIBUTE_READONLY));
        const FileStatus status = saveFileBytes(notes, newNotes, 1 << 20, way);
        CHECK_EQ(row, int(status.kind), int(FileStatus::ReadOnly));
        CHECK(row, SetFileAttributesW(notes.c_str(), FILE_ATTRIBUTE_NORMAL));
        CHECK_EQ(row, readBytes(notes), oldNotes);
    }
    {
        const char* row = "held open without sharing by another program";
        // Share mode 0 keeps every other open out while this handle lives, so the backend's read
        // and save both meet a sharing failure.
        const HANDLE held = CreateFileW(notes.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        CHECK(row, held != INVALID_HANDLE_VALUE);
        std::string bytes;
        const FileStatus read = readFileBytes(notes, 1 << 20, bytes);
        CHECK_EQ(row, int(read.kind), int(FileStatus::System));
        CHECK_EQ(row, describeSystemError(read.code).reason,
                 std::string("in use by another program"));
        const FileStatus saved = saveFileBytes(notes, newNotes, 1 << 20, way);
        CHECK(row, saved.failed());
        CHECK(row, saved.unread);
        // The handle is closed before the content check, which itself needs to open the file.
        CloseHandle(held);
        CHECK_EQ(row, readBytes(notes), oldNotes);
    }
    {
        const char* row = "a plain file is replaced";
        const std::size_t before = entries(folder);
        const FileStatus status = saveFileBytes(notes, newNotes, 1 << 20, way);
        CHECK(row, !status.failed());
        CHECK(row, way == SaveWay::Replaced);
        CHECK_EQ(row, readBytes(notes), newNotes);
        // An unchanged count means the save's new file took the old name and left nothing else
        // behind.
        CHECK_EQ(row, entries(folder), before);
    }
    {
        const char* row = "a replaced file keeps its attributes";
        CHECK(row, writeBytes(notes, oldNotes));
        CHECK(row, SetFileAttributesW(notes.c_str(), FILE_ATTRIBUTE_HIDDEN));
        const FileStatus status = saveFileBytes(notes, newNotes, 1 << 20, way);
        CHECK(row, !status.failed());
        CHECK(row, way == SaveWay::Replaced);
        CHECK_EQ(row, readBytes(notes), newNotes);
        // Hidden is set on the old file just before the save, so it surviving shows the
        // replacement took over the attributes.
        CHECK(row, GetFileAttributesW(notes.c_str()) & FILE_ATTRIBUTE_HIDDEN);
        CHECK(row, SetFileAttributesW(notes.c_str(), FILE_ATTRIBUTE_NORMAL));
    }
    {
        const char* row = "a new file is made";
        const fs::path fresh = folder / L"allied_y.txt";
        const FileStatus status = saveFileBytes(fresh, newNotes, 1 << 20, way);
        CHECK(row, !status.failed());
        CHECK_EQ(row, readBytes(fresh), newNotes);
        fs::remove(fresh);
    }
    {
        const char* row = "a second hard link: written in place, shorter";
        CHECK(row, writeBytes(notes, oldNotes));
        const fs::path other = folder / L"other.txt";
        CHECK(row, CreateHardLinkW(other.c_str(), notes.c_str(), nullptr));
        const FileStatus status = saveFileBytes(notes, newNotes, 1 << 20, way);
        CHECK(row, !status.failed());
        // `way` came out Replaced from the earlier rows; with a second name the save has to write
        // in place.
        CHECK(row, way == SaveWay::InPlace);
        CHECK_EQ(row, readBytes(notes), newNotes);
        CHECK_EQ(row, readBytes(other), newNotes);
        const std::string longer = oldNotes + oldNotes;
        // Saved through the other name and longer than before, so the in-place write must grow the
        // file, and the first name sees it.
        CHECK(row, !saveFileBytes(other, longer, 1 << 20, way).failed());
        CHECK_EQ(row, readBytes(notes), longer);
        fs::remove(other);
    }
    {
        const char* row = "ordinary files only";
        CHECK(row, isOrdinaryFile(notes));
        CHECK(row, !isOrdinaryFile(folder));
        CHECK(row, !isOrdinaryFile(folder / L"missing.exe"));
        const fs::path hidden = folder / L"hidden.exe";
        const fs::path system = folder / L"system.exe";
        CHECK(row, writeBytes(hidden, "MZ") && writeBytes(system, "MZ"));
        // Hidden and system attributes each make a file count as not ordinary, though it is a
        // regular file.
        CHECK(row, SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN));
        CHECK(row, SetFileAttributesW(system.c_str(), FILE_ATTRIBUTE_SYSTEM));
        CHECK(row, !isOrdinaryFile(hidden));
        CHECK(row, !isOrdinaryFile(system));
    }

    {
        const char* row = "identity: one file under two names, another file in its place";
        CHECK(row, writeBytes(notes, oldNotes));
        FileIdentity first;
        FileIdentity again;
        CHECK(row, !fileIdentity(notes, first).failed());
        CHECK(row, !fileIdentity(notes, again).failed());
        CHECK(row, first == again);
        const fs::path link = folder / L"link.txt";
        CHECK(row, CreateHardLinkW(link.c_str(), notes.c_str(), nullptr));
        CHECK(row, !fileIdentity(link, again).failed());
        CHECK(row, first == again);
        fs::remove(link);
        // The same bytes in another file, moved over the name.
        const fs::path copy = folder / L"copy.txt";
        CHECK(row, writeBytes(copy, oldNotes));
        // The copy holds the same bytes, so the differing identity shows identity does not come
        // from content.
        CHECK(row, MoveFileExW(copy.c_str(), notes.c_str(), MOVEFILE_REPLACE_EXISTING));
        CHECK(row, !fileIdentity(notes, again).failed());
        CHECK(row, !(first == again));
        const FileStatus missing = fileIdentity(folder / L"missing.txt", again);
        CHECK_EQ(row, int(missing.kind), int(FileStatus::System));
        CHECK_EQ(row, describeSystemError(missing.code).reason, std::string("file not found"));
    }

    {
        const char* row = "the folder is gone: a save says so and makes nothing";
        // The folder "gone" is never made, so both the read and the save meet a missing folder.
        const fs::path gone = folder / L"gone";
        const fs::path inGone = gone / L"axis_x.txt";
        std::string bytes;
        const FileStatus read = readFileBytes(inGone, 100, bytes);
        CHECK_EQ(row, int(read.kind), int(FileStatus::System));
        CHECK_EQ(row, describeSystemError(read.code).reason, std::string("file not found"));
        const FileStatus saved = saveFileBytes(inGone, newNotes, 100, way);
        CHECK_EQ(row, int(saved.kind), int(FileStatus::FolderGone));
        // The save must not have made the folder to put the file in.
        CHECK(row, !fs::exists(gone));
    }

    // These run last on the same scratch folder, after the main rows removed their own files.
    deepFolders(folder);
    deviceNames(folder);
    foldersNamedLikeDevices(folder);

    // removeTree is used instead of fs::remove_all because the deep folders are past the classic
    // path limit.
    removeTree(folder);
    return velkor::testsupport::finish();
}
