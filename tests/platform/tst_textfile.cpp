// Notes files on a real file system: reading whole files in each encoding
// and saving them back in it, the reasons a read or a save fails, and the
// bytes and permissions a save leaves.

#include "tests/support/fixturefiles.h"
#include "tests/support/notestext.h"
#include "tests/support/processrunner.h"

#include "platform/error.h"
#include "platform/textfile.h"

#include <QTest>

#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <vector>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using velkor::platform::Error;
using velkor::platform::maxNotesFileSize;
using velkor::platform::TextEncoding;
using velkor::testsupport::RunResult;

// Registers TextEncoding as a metatype so the data functions can put it in a QTest column and the
// tests can QFETCH it back.
Q_DECLARE_METATYPE(TextEncoding)

namespace {

// Builds UTF-16 test bytes through the support helper; utf16le and utf16be differ only in the flag
// they pass, and the rows below pair each with the matching UTF-16 encoding.
QByteArray utf16le(const QString& text)
{
    return velkor::testsupport::utf16WithMark(text, false);
}
QByteArray utf16be(const QString& text)
{
    return velkor::testsupport::utf16WithMark(text, true);
}

// Windows-1252's characters for the bytes 0x80 to 0x9F, the five unused ones
// as the C1 controls of the same number.
const QString windows1252High = QStringLiteral("\u20ac\u0081\u201a\u0192\u201e\u2026\u2020\u2021"
                                               "\u02c6\u2030\u0160\u2039\u0152\u008d\u017d\u008f"
                                               "\u0090\u2018\u2019\u201c\u201d\u2022\u2013\u2014"
                                               "\u02dc\u2122\u0161\u203a\u0153\u009d\u017e\u0178");

// Returns every byte value from first to last inclusive, in order; first greater than last gives
// an empty array, and bytesFrom(0x00, 0xff) gives all 256 bytes.
QByteArray bytesFrom(int first, int last)
{
    QByteArray bytes;
    for (int byte = first; byte <= last; ++byte)
        bytes.append(static_cast<char>(byte));
    return bytes;
}

} // namespace

// The scratch-folder base supplies makeScratch, path, writeFile, readFile and m_dir, so every test
// works in its own folder; each slot with a _data partner runs once per row of that function.
class TestTextFile : public QObject, private velkor::testsupport::ScratchFolder
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void read_data();
    void read();
    void readFails_data();
    void readFails();
    void readUnreadableAsOrdinaryUser();
    void write_data();
    void write();
    void writeRefused_data();
    void writeRefused();
    void saveKeepsPermissions_data();
    void saveKeepsPermissions();
    void saveThroughLink();
    void saveKeepsWhatBelongsToTheFile_data();
    void saveKeepsWhatBelongsToTheFile();
    void lineLimit_data();
    void lineLimit();
};

void TestTextFile::init()
{
    // QtTest calls init before each row of every test function, so no row sees files left by
    // another.
    makeScratch();
}

void TestTextFile::read_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<TextEncoding>("encoding");
    const auto utf8 = TextEncoding::Utf8;
    const auto windows1252 = TextEncoding::Windows1252;

    QTest::newRow("CR LF lines and a final line end")
        << QByteArray("Line one\r\n\r\nLine three\r\n")
        << QStringLiteral("Line one\r\n\r\nLine three\r\n") << utf8;
    QTest::newRow("lone CR and LF kept")
        << QByteArray("a\rb\nc") << QStringLiteral("a\rb\nc") << utf8;
    // The largest file that still reads; writeRefused_data shows one more byte is refused on save.
    QTest::newRow("exactly the size limit")
        << QByteArray(maxNotesFileSize, 'x') << QString(maxNotesFileSize, u'x') << utf8;
    // An empty file reads as empty text in plain UTF-8, which is why write only checks the
    // encoding of non-empty text.
    QTest::newRow("empty file") << QByteArray() << QString() << utf8;
    QTest::newRow("UTF-8") << QByteArray("Br\xc3\xbc"
                                         "cke \xe2\x82\xac 5\xc2\xa0m\r\n")
                           << QStringLiteral("Brücke € 5\u00a0m\r\n") << utf8;
    QTest::newRow("UTF-8 with a byte order mark")
        << QByteArray("\xef\xbb\xbfNotes\r\n") << QStringLiteral("Notes\r\n")
        << TextEncoding::Utf8WithMark;
    QTest::newRow("UTF-8 noncharacters and a character beyond 16 bits")
        << QByteArray("\xef\xbf\xbe\xef\xbf\xbf\xf0\x9f\x98\x80\r\n")
        << QStringLiteral("\ufffe\uffff\U0001F600\r\n") << utf8;
    QTest::newRow("Windows-1252") << QByteArray("Caf\xe9 \xfc"
                                                "ber\xa0\x80 \x93quoted\x94\r\n")
                                  << QStringLiteral("Café über\u00a0€ “quoted”\r\n") << windows1252;
    // Each byte in the range maps through the table above, the five unused ones to the C1 control
    // of the same number.
    QTest::newRow("Windows-1252, every byte from 0x80 to 0x9F")
        << bytesFrom(0x80, 0x9f) << windows1252High << windows1252;
    // Built from three pieces: the bytes below 0x80 and from 0xA0 up read as the Latin-1 character
    // of the same number, and only 0x80 to 0x9F need the table, so all 256 bytes round-trip.
    QTest::newRow("every byte value")
        << bytesFrom(0x00, 0xff)
        << QString::fromLatin1(bytesFrom(0x00, 0x7f)) + windows1252High +
               QString::fromLatin1(bytesFrom(0xa0, 0xff))
        << windows1252;
    // One byte that is no UTF-8 makes the whole file Windows-1252, so that
    // every byte comes back as it was.
    QTest::newRow("UTF-8 with a stray byte")
        << QByteArray("Caf\xc3\xa9 \xff 5\r\n") << QStringLiteral("Caf\u00c3\u00a9 \u00ff 5\r\n")
        << windows1252;
    // A UTF-8 decoder that keeps state would hold the last byte back for
    // more input and drop it.
    QTest::newRow("trailing incomplete UTF-8 sequence")
        << QByteArray("Stra\xc3\x9f"
                      "e \xc3")
        << QStringLiteral("Stra\u00c3\u0178e \u00c3") << windows1252;
    // Byte sequences that only look like UTF-8 are not accepted as UTF-8, so the file falls back
    // to Windows-1252 and each byte becomes its own character, 0x80 giving U+20AC from the table.
    QTest::newRow("a surrogate written as UTF-8")
        << QByteArray("a\xed\xa0\x80") << QStringLiteral("a\u00ed\u00a0\u20ac") << windows1252;
    QTest::newRow("an overlong UTF-8 NUL")
        << QByteArray("a\xc0\x80") << QStringLiteral("a\u00c0\u20ac") << windows1252;
    // The explicit length of 3 keeps the embedded NUL in both the bytes and the expected text,
    // which a plain C string would cut off at the first character.
    QTest::newRow("NUL byte kept")
        << QByteArray("a\0b", 3) << QString(QStringView(u"a\0b", 3).toString()) << utf8;
    QTest::newRow("UTF-16 LE with its mark")
        << utf16le(QStringLiteral("Café € 5\r\nTobruk\r\n"))
        << QStringLiteral("Café € 5\r\nTobruk\r\n") << TextEncoding::Utf16LE;
    QTest::newRow("UTF-16 BE with its mark")
        << utf16be(QStringLiteral("Café € 5\r\nTobruk\r\n"))
        << QStringLiteral("Café € 5\r\nTobruk\r\n") << TextEncoding::Utf16BE;
    QTest::newRow("UTF-16 LE, a character beyond 16 bits")
        << utf16le(QStringLiteral("\U0001F600\r\n")) << QStringLiteral("\U0001F600\r\n")
        << TextEncoding::Utf16LE;
    // An unpaired surrogate is carried through UTF-16 untouched rather than replaced, so the bytes
    // written back match those read.
    QTest::newRow("UTF-16 LE, a lone surrogate kept")
        << utf16le(QString(QChar(0xd800)) + u'a') << QString(QChar(0xd800)) + u'a'
        << TextEncoding::Utf16LE;
    // A file holding only the mark still reads as UTF-16 LE, so saving the empty text back writes
    // the two mark bytes again and read compares equal.
    QTest::newRow("UTF-16 LE, only the mark")
        << QByteArray("\xff\xfe") << QString() << TextEncoding::Utf16LE;
    // Half a character over: no UTF-16 file, read byte by byte.
    QTest::newRow("UTF-16 mark and an odd byte")
        << QByteArray("\xff\xfeH\0i", 5) << QString(QStringView(u"\u00ff\u00feH\0i", 5).toString())
        << windows1252;
}

// Read in the encoding the bytes are in, and saved back in it unchanged,
// byte for byte.
void TestTextFile::read()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(TextEncoding, encoding);
    writeFile(QStringLiteral("axis_x.txt"), bytes);
    const QString name = path(QStringLiteral("axis_x.txt"));
    // readTextFile gives only the text; readNotesFile below must agree with it and also report the
    // encoding and the raw bytes.
    QCOMPARE(velkor::platform::readTextFile(name), text);

    const velkor::platform::NotesFile notes = velkor::platform::readNotesFile(name);
    QCOMPARE(notes.text, text);
    QCOMPARE(notes.encoding, encoding);
    QCOMPARE(notes.bytes, bytes);
    // Writing back in the detected encoding must reproduce the file exactly: the byte order mark,
    // the Windows-1252 fallback and any NUL or stray byte all have to survive.
    velkor::platform::writeTextFile(name, notes.text, notes.encoding);
    QCOMPARE(readFile(QStringLiteral("axis_x.txt")), bytes);
}

void TestTextFile::readFails_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing") << QStringLiteral("missing") << int(Error::FileNotFound)
                             << QStringLiteral("file not found");
    QTest::newRow("folder") << QStringLiteral("folder") << int(Error::PathFileAccessError)
                            << QStringLiteral("is a folder");
    QTest::newRow("dangling link") << QStringLiteral("dangling") << int(Error::FileNotFound)
                                   << QStringLiteral("file not found");
    // Neither may block or read without end.
    QTest::newRow("fifo") << QStringLiteral("fifo") << int(Error::PathFileAccessError)
                          << QStringLiteral("not a regular file");
    QTest::newRow("link to a fifo")
        << QStringLiteral("fifo link") << int(Error::PathFileAccessError)
        << QStringLiteral("not a regular file");
    QTest::newRow("link to /dev/zero") << QStringLiteral("zero") << int(Error::PathFileAccessError)
                                       << QStringLiteral("not a regular file");
}

void TestTextFile::readFails()
{
    QFETCH(QString, kind);
    QFETCH(int, number);
    QFETCH(QString, reason);
    const QString name = path(QStringLiteral("axis_x.txt"));
    // The POSIX calls below take the path in the file system's own encoding, not as a QString.
    const QByteArray native = QFile::encodeName(name);
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(name));
    else if (kind == QLatin1String("dangling"))
        QVERIFY(::symlink("gone.txt", native.constData()) == 0);
    else if (kind == QLatin1String("fifo"))
        QVERIFY(::mkfifo(native.constData(), 0644) == 0);
    else if (kind == QLatin1String("fifo link")) {
        // The fifo is made under another name and linked to by a relative target, which resolves
        // inside the scratch folder.
        QVERIFY(::mkfifo(QFile::encodeName(path(QStringLiteral("pipe"))).constData(), 0644) == 0);
        QVERIFY(::symlink("pipe", native.constData()) == 0);
    } else if (kind == QLatin1String("zero"))
        QVERIFY(::symlink("/dev/zero", native.constData()) == 0);

    // QFAIL is only reached when the read returns normally; every row expects an Error carrying
    // both the reason text and its number.
    try {
        velkor::platform::readTextFile(name);
        QFAIL("no error raised");
    } catch (const Error& error) {
        QCOMPARE(error.message(), name + QStringLiteral(": ") + reason);
        QCOMPARE(error.number(), number);
    }
}

// Root reads any file, so the helper reads it as the ordinary user.
void TestTextFile::readUnreadableAsOrdinaryUser()
{
    velkor::testsupport::ProgramCopy helper(QStringLiteral(VELKOR_FILEHELPER));
    QVERIFY(helper.isValid());
    // Owner gets full access, group and others only search, so the ordinary user can reach the
    // file by its path but not list the folder.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ExeOwner | QFile::ExeGroup |
                                                     QFile::ExeOther));
    const QString name = path(QStringLiteral("axis_x.txt"));
    writeFile(QStringLiteral("axis_x.txt"), "Secret notes\r\n");
    // Mode 0 removes all access; root would still read it, hence the helper runs as another user.
    QVERIFY(::chmod(QFile::encodeName(name).constData(), 0) == 0);

    const RunResult result = helper.runAsOrdinaryUser({QStringLiteral("read"), name});
    QVERIFY2(result.finished, result.err.constData());
    QCOMPARE(result.exitCode, 2);
    // The helper reports a failure as the error number, then the path and the reason, with exit
    // code 2.
    QCOMPARE(QString::fromUtf8(result.out),
             QStringLiteral("error %1: ").arg(int(Error::PermissionDenied)) + name +
                 QStringLiteral(": permission denied"));
}

void TestTextFile::write_data()
{
    // The sentinel value makes the row start with no file at all, so the save must create it.
    QTest::addColumn<QByteArray>("old"); // "<absent>": no file before
    QTest::addColumn<QString>("text");
    QTest::addColumn<TextEncoding>("encoding");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("new file") << QByteArray("<absent>") << QStringLiteral("Hold.\r\n")
                              << TextEncoding::Utf8 << QByteArray("Hold.\r\n");
    // A save over a longer file must cut it to the new text's length, not leave the old tail
    // behind.
    QTest::newRow("longer file cut to the new text")
        << QByteArray("A much longer old text\r\nwith two lines\r\n") << QStringLiteral("Short")
        << TextEncoding::Utf8 << QByteArray("Short");
    QTest::newRow("empty text") << QByteArray("Old\r\n") << QString() << TextEncoding::Utf8
                                << QByteArray();
    QTest::newRow("written as UTF-8")
        << QByteArray("Caf\xe9\r\n") << QStringLiteral("Café\u00a0€\r\n") << TextEncoding::Utf8
        << QByteArray("Caf\xc3\xa9\xc2\xa0\xe2\x82\xac\r\n");
    // The five code points Windows-1252 leaves unused go back out as their own byte, matching how
    // read maps those bytes in.
    QTest::newRow("written as Windows-1252, the unused bytes too")
        << QByteArray("Caf\xe9\r\n") << QStringLiteral("Café € \u0081\u008d\u008f\u0090\u009d\r\n")
        << TextEncoding::Windows1252 << QByteArray("Caf\xe9 \x80 \x81\x8d\x8f\x90\x9d\r\n");
    QTest::newRow("written as Windows-1252, every byte from 0x80 to 0x9F")
        << QByteArray("Caf\xe9\r\n") << windows1252High << TextEncoding::Windows1252
        << bytesFrom(0x80, 0x9f);
    QTest::newRow("written as UTF-16 LE, mark first")
        << QByteArray("<absent>") << QStringLiteral("Hi\r\n") << TextEncoding::Utf16LE
        << QByteArray("\xff\xfeH\0i\0\r\0\n\0", 10);
    QTest::newRow("written as UTF-16 BE, mark first")
        << QByteArray("<absent>") << QStringLiteral("Hi\r\n") << TextEncoding::Utf16BE
        << QByteArray("\xfe\xff\0H\0i\0\r\0\n", 10);
    // The largest notes the program reads back.
    QTest::newRow("exactly the read limit")
        << QByteArray("Old\r\n") << QString(maxNotesFileSize, u'x') << TextEncoding::Utf8
        << QByteArray(maxNotesFileSize, 'x');
}

// The platform writes the text exactly, and reads the same text back; the
// line end after it is the viewer's business.
void TestTextFile::write()
{
    QFETCH(QByteArray, old);
    QFETCH(QString, text);
    QFETCH(TextEncoding, encoding);
    QFETCH(QByteArray, bytes);
    if (old != "<absent>")
        writeFile(QStringLiteral("axis_x.txt"), old);
    velkor::platform::writeTextFile(path(QStringLiteral("axis_x.txt")), text, encoding);
    QCOMPARE(readFile(QStringLiteral("axis_x.txt")), bytes);
    // Listing hidden files too shows that no temporary file, including one named with a leading
    // dot, is left beside the saved one.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList(QStringLiteral("axis_x.txt")));
    const velkor::platform::NotesFile notes =
        velkor::platform::readNotesFile(path(QStringLiteral("axis_x.txt")));
    QCOMPARE(notes.text, text);
    // Only non-empty text is checked for its encoding: an empty file has no bytes to tell it by,
    // and read_data's empty file comes back as plain UTF-8.
    if (!text.isEmpty())
        QCOMPARE(notes.encoding, encoding);
}

void TestTextFile::writeRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<TextEncoding>("encoding");
    QTest::addColumn<QString>("reason"); // after "<file>: "

    // The placeholder takes the byte count the encoded notes would have, mark included.
    const QString tooLarge = QStringLiteral("the notes would be %1 bytes, over the 4194304 bytes "
                                            "(4 MiB) that Velkor reads; shorten them to save");
    QTest::newRow("a Greek letter in Windows-1252")
        << QStringLiteral("Caf\u00e9 \u20ac, \u03b1\r\n") << TextEncoding::Windows1252
        << QStringLiteral("the file is in Windows-1252, which cannot hold the character "
                          "\"\u03b1\" (U+03B1)");
    QTest::newRow("a character beyond 16 bits in Windows-1252")
        << QStringLiteral("ok \U0001F600") << TextEncoding::Windows1252
        << QStringLiteral("the file is in Windows-1252, which cannot hold the character "
                          "\"\U0001F600\" (U+1F600)");
    // 0x80 is the euro sign in Windows-1252, so U+0080 has no byte there.
    QTest::newRow("a C1 control Windows-1252 has no byte for")
        << QStringLiteral("a\u0080") << TextEncoding::Windows1252
        << QStringLiteral("the file is in Windows-1252, which cannot hold the character U+0080");
    // A lone low surrogate has no UTF-8 form, so UTF-8 is refused too, not only Windows-1252.
    QTest::newRow("a lone surrogate in UTF-8")
        << QString(QStringLiteral("a") + QChar(0xdc00)) << TextEncoding::Utf8
        << QStringLiteral("the file is in UTF-8, which cannot hold the character U+DC00");
    // With the limit at the 4194304 bytes the message names, one ASCII character too many encodes
    // to 4194305 bytes.
    QTest::newRow("a byte over the read limit")
        << QString(maxNotesFileSize + 1, u'x') << TextEncoding::Utf8 << tooLarge.arg(4194305);
    // Only 4194304/2 + 1 characters, but each é takes two bytes in UTF-8: 2097152 × 2 + 1 =
    // 4194305 bytes, so the check is on encoded bytes, not characters.
    QTest::newRow("over the read limit as UTF-8 only")
        << QString(maxNotesFileSize / 2, u'\u00e9') + u'x' << TextEncoding::Utf8
        << tooLarge.arg(4194305);
    // Two mark bytes plus (2097152 - 1 + 1) characters at two bytes each make 2 + 4194304 =
    // 4194306 bytes; the mark alone tips it over.
    QTest::newRow("over the read limit by the UTF-16 mark")
        << QString(maxNotesFileSize / 2 - 1, u'x') + QStringLiteral("\r") << TextEncoding::Utf16BE
        << tooLarge.arg(4194306);
}

// Text the file cannot hold, or notes larger than the program would read
// back, are not written at all: the old notes stay, nothing is left beside
// them.
void TestTextFile::writeRefused()
{
    QFETCH(QString, text);
    QFETCH(TextEncoding, encoding);
    QFETCH(QString, reason);
    const QByteArray old = "Old notes\r\n";
    writeFile(QStringLiteral("axis_x.txt"), old);
    const QString name = path(QStringLiteral("axis_x.txt"));
    try {
        velkor::platform::writeTextFile(name, text, encoding);
        QFAIL("no error raised");
    } catch (const Error& error) {
        QCOMPARE(error.message(), name + QStringLiteral(": ") + reason);
        // Every refusal here, whether a character the encoding lacks or the size limit, carries
        // the same error number.
        QCOMPARE(error.number(), int(Error::PathFileAccessError));
    }
    // The refusal happens before anything touches the disk: the old bytes are intact and no
    // temporary file is listed.
    QCOMPARE(readFile(QStringLiteral("axis_x.txt")), old);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList(QStringLiteral("axis_x.txt")));
}

void TestTextFile::saveKeepsPermissions_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("0640") << 0640;
    QTest::newRow("0600") << 0600;
    QTest::newRow("0664") << 0664;
    QTest::newRow("0604") << 0604;
}

void TestTextFile::saveKeepsPermissions()
{
    QFETCH(int, mode);
    const QString name = path(QStringLiteral("axis_x.txt"));
    writeFile(QStringLiteral("axis_x.txt"), "Old\r\n");
    // The mode is set after the file is written, so the process umask cannot change the value
    // under test.
    QVERIFY(::chmod(QFile::encodeName(name).constData(), static_cast<mode_t>(mode)) == 0);

    // Saved without naming an encoding, using writeTextFile's default.
    velkor::platform::writeTextFile(name, QStringLiteral("New\r\n"));

    struct stat info
    {
    };
    QVERIFY(::stat(QFile::encodeName(name).constData(), &info) == 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits; comparing octal
    // strings makes a failure print readable modes.
    QCOMPARE(QString::number(info.st_mode & 07777, 8), QString::number(mode, 8));
    QCOMPARE(readFile(QStringLiteral("axis_x.txt")), QByteArray("New\r\n"));
}

// A notes file kept elsewhere behind a link is saved there; the link stays.
void TestTextFile::saveThroughLink()
{
    writeFile(QStringLiteral("kept.txt"), "Old\r\n");
    // The relative target resolves in the scratch folder, so the link points at kept.txt beside
    // it.
    QVERIFY(QFile::link(QStringLiteral("kept.txt"), path(QStringLiteral("axis_x.txt"))));
    velkor::platform::writeTextFile(path(QStringLiteral("axis_x.txt")), QStringLiteral("New\r\n"));
    // The path is still a link afterwards, not a regular file that has replaced it.
    QVERIFY(QFileInfo(path(QStringLiteral("axis_x.txt"))).isSymLink());
    QCOMPARE(readFile(QStringLiteral("kept.txt")), QByteArray("New\r\n"));
}

void TestTextFile::saveKeepsWhatBelongsToTheFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("inPlace"); // written over rather than replaced
    QTest::newRow("plain file: replaced") << QStringLiteral("plain") << false;
    QTest::newRow("second hard link") << QStringLiteral("hard link") << true;
    QTest::newRow("extended attribute") << QStringLiteral("xattr") << true;
    QTest::newRow("ACL") << QStringLiteral("acl") << true;
    QTest::newRow("another owner") << QStringLiteral("owner") << true;
    QTest::newRow("the saver's own, another group") << QStringLiteral("group") << true;
}

// A save that would lose the file's owner, attributes, ACLs or other links
// by replacing it writes into it instead; otherwise it replaces it.
void TestTextFile::saveKeepsWhatBelongsToTheFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, inPlace);
    const QString name = path(QStringLiteral("axis_x.txt"));
    const QByteArray native = QFile::encodeName(name);
    writeFile(QStringLiteral("axis_x.txt"), "Old notes, longer than the new ones\r\n");
    const QString other = path(QStringLiteral("other.txt"));
    if (kind == QLatin1String("hard link")) {
        QVERIFY(::link(native.constData(), QFile::encodeName(other).constData()) == 0);
    } else if (kind == QLatin1String("xattr")) {
        // A user-namespace attribute of four bytes; a file system that refuses it skips the row
        // rather than failing.
        if (::setxattr(native.constData(), "user.velkor", "kept", 4, 0) != 0)
            QSKIP("this file system has no extended attributes");
    } else if (kind == QLatin1String("acl")) {
        const QString setfacl = QStandardPaths::findExecutable(QStringLiteral("setfacl"));
        if (setfacl.isEmpty())
            QSKIP("setfacl is not installed");
        QProcess process;
        // Grants read access to user 65534 through an ACL entry, which setfacl stores in the
        // file's extended attributes.
        process.start(setfacl, {QStringLiteral("-m"), QStringLiteral("u:65534:r"), name});
        QVERIFY(process.waitForFinished(10000));
        if (process.exitCode() != 0)
            QSKIP("this file system has no ACLs");
    } else if (kind == QLatin1String("owner")) {
        if (::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        QVERIFY(::chown(native.constData(), 65534, 65534) == 0);
    } else if (kind == QLatin1String("group")) {
        // Root may give it any group; a user one of the other groups they
        // are in.
        gid_t group = ::geteuid() == 0 ? 65534 : ::getegid();
        // getgroups(0, nullptr) returns how many supplementary groups there are; a failure returns
        // -1, which max clamps to an empty vector.
        std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
        if (::geteuid() != 0 && !groups.empty() &&
            ::getgroups(static_cast<int>(groups.size()), groups.data()) > 0) {
            // Keeps the last listed group that differs from the effective one; if none does, group
            // stays the effective group and the row is skipped below.
            for (const gid_t other : groups)
                if (other != ::getegid())
                    group = other;
        }
        if (group == ::getegid())
            QSKIP("only root, or a user in a second group, can give a file another group");
        QVERIFY(::chown(native.constData(), ::geteuid(), group) == 0);
    }
    struct stat before
    {
    };
    // Taken before the save so the inode, owner, group and mode can be compared afterwards.
    QVERIFY(::stat(native.constData(), &before) == 0);

    velkor::platform::writeTextFile(name, QStringLiteral("New\r\n"));

    QCOMPARE(readFile(QStringLiteral("axis_x.txt")), QByteArray("New\r\n"));
    struct stat after
    {
    };
    QVERIFY(::stat(native.constData(), &after) == 0);
    // The inode number tells the two save paths apart: the same inode means the file was written
    // in place, a new one means it was replaced.
    QCOMPARE(after.st_ino == before.st_ino, inPlace);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    QCOMPARE(after.st_mode, before.st_mode);
    if (kind == QLatin1String("hard link"))
        QCOMPARE(readFile(QStringLiteral("other.txt")), QByteArray("New\r\n"));
    if (kind == QLatin1String("xattr")) {
        // The zeroed 16-byte buffer leaves a terminator after the four value bytes, so
        // QByteArray(value) stops at them.
        char value[16] = {};
        QCOMPARE(::getxattr(native.constData(), "user.velkor", value, sizeof value), ssize_t(4));
        QCOMPARE(QByteArray(value), QByteArray("kept"));
    }
    if (kind == QLatin1String("acl"))
        QVERIFY(::getxattr(native.constData(), "system.posix_acl_access", nullptr, 0) > 0);
    // Nothing left beside it.
    QStringList expected{QStringLiteral("axis_x.txt")};
    if (kind == QLatin1String("hard link"))
        expected << QStringLiteral("other.txt");
    // Only the saved file, and for the hard-link row its second name, may remain.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), expected);
}

void TestTextFile::lineLimit_data()
{
    QTest::addColumn<QByteArray>("old");    // the file there
    QTest::addColumn<QString>("readFails"); // after "<file>: "; empty: read
    QTest::addColumn<QString>("text");      // saved next
    QTest::addColumn<QString>("saveFails"); // after "<file>: "; empty: saved

    // maxNotesLines is the most lines a notes file may have to be read or saved.
    const qsizetype most = velkor::platform::maxNotesLines;
    const QString tooMany = QStringLiteral("too many lines");
    const QString unread =
        tooMany + QStringLiteral("; it could not be read, so it is not overwritten");
    const QString notAgain =
        tooMany +
        QStringLiteral("; notes of more than %1 lines could not be opened again").arg(most);
    // Exactly most lines, each ending in a line feed.
    const QByteArray lines = QByteArray("x\n").repeated(most);
    // The same number of lines as lines, with the last one changed, so it is a save that must
    // succeed.
    const QString edited =
        QString::fromLatin1(QByteArray("x\n").repeated(most - 1)) + QStringLiteral("edited\n");

    // A line ends at each line end (CR LF once); a last line without one
    // counts too, the empty line after a final line end does not.
    QTest::newRow("as many lines as are read") << lines << QString() << edited << QString();
    // Each CR LF pair counts as one line end, so most pairs make most lines, not twice that.
    QTest::newRow("as many CR LF")
        << QByteArray("\r\n").repeated(most) << QString()
        << QString::fromLatin1(QByteArray("\r\n").repeated(most)) << QString();
    // Dropping the final line feed leaves the last line unterminated, and it still counts, so both
    // stay at exactly most lines.
    QTest::newRow("as many, the last without a line end")
        << lines.chopped(1) << QString() << edited.chopped(1) << QString();
    // The unterminated x after most full lines makes most + 1 lines; the file cannot be read, so
    // even a short save is refused.
    QTest::newRow("one more line: not read, not overwritten")
        << lines + "x" << tooMany << QStringLiteral("Short\r\n") << unread;
    // Lone CRs count as line ends too: most + 1 of them exceed the limit.
    QTest::newRow("one more CR") << QByteArray("\r").repeated(most + 1) << tooMany
                                 << QStringLiteral("Short\r\n") << unread;
    // The three bytes are the UTF-8 form of U+2029, which the row's name shows also counts as a
    // line end.
    QTest::newRow("one more U+2029") << QByteArray("\xe2\x80\xa9").repeated(most + 1) << tooMany
                                     << QStringLiteral("Short\r\n") << unread;
    // The edited text plus an unterminated x is most + 1 lines; the old file reads fine, so only
    // the new text is refused.
    QTest::newRow("one more line typed: not saved")
        << QByteArray("Old\r\n") << QString() << edited + QStringLiteral("x") << notAgain;
    // Both the file and the text are over the limit; the save reports the text's own limit, not
    // the unread file.
    QTest::newRow("one more line over a file of one more")
        << lines + "x" << tooMany << edited + QStringLiteral("x") << notAgain;
}

// Notes of more lines than the pane is made for are not shown (they would
// freeze it) nor saved (they could not be shown again); a file of them is
// notes nobody has seen, never overwritten.
void TestTextFile::lineLimit()
{
    QFETCH(QByteArray, old);
    QFETCH(QString, readFails);
    QFETCH(QString, text);
    QFETCH(QString, saveFails);
    const QString name = path(QStringLiteral("axis_x.txt"));
    writeFile(QStringLiteral("axis_x.txt"), old);

    try {
        // Each old file here is valid UTF-8, so a successful read must match its UTF-8 decoding; a
        // row expecting a read failure fails if the read succeeds.
        QCOMPARE(velkor::platform::readTextFile(name), QString::fromUtf8(old));
        QVERIFY(readFails.isEmpty());
    } catch (const Error& error) {
        // A read failure on a row that expects none fails here, since the message compares against
        // the empty reason.
        QCOMPARE(error.message(), name + QStringLiteral(": ") + readFails);
        QCOMPARE(error.number(), int(Error::PathFileAccessError));
    }

    try {
        velkor::platform::writeTextFile(name, text);
        QVERIFY(saveFails.isEmpty());
        // The default encoding gives UTF-8 bytes for these rows, compared against the text's UTF-8
        // form.
        QCOMPARE(readFile(QStringLiteral("axis_x.txt")), text.toUtf8());
    } catch (const Error& error) {
        QCOMPARE(error.message(), name + QStringLiteral(": ") + saveFails);
        // A refused save leaves the old bytes exactly as they were, whether or not they could be
        // read.
        QCOMPARE(readFile(QStringLiteral("axis_x.txt")), old);
    }
    // Whichever way the save went, no temporary file is left beside the notes.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList(QStringLiteral("axis_x.txt")));
}

// Gives the test a main that needs no GUI; the moc include supplies the Q_OBJECT code for a class
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestTextFile)
#include "tst_textfile.moc"
