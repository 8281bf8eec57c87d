#pragma once

// Files and folders for test fixtures. Writing a fixture file that fails
// fails the current test (a test that runs on a half-made fixture proves
// nothing):
//
//   TempFolder folder;                         // removed when it goes
//   QVERIFY(folder.isValid());
//   folder.write(QStringLiteral("axis_x.txt"), "Notes\r\n");
//
// What only one system's files can be is in tests/support/system.h.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace velkor::testsupport {

// Writes the file whole, replacing what was there; fails the current test
// when it cannot.
void writeFile(const QString& path, const QByteArray& bytes);
// The whole file, or "<unreadable>" when it cannot be read.
QByteArray readFile(const QString& path);
// Every entry of a folder, hidden ones too, without "." and "..".
QStringList folderEntries(const QString& folder);

// Writes a program (a shell script, say) and makes it executable for its
// owner, or only readable; fails the current test when it cannot.
void writeProgram(const QString& path, const QByteArray& script, bool executable = true);

// Moves a file over another one, which is replaced whole in one step, as
// an editor saves by renaming its new file over the old one; fails the
// current test when it cannot.
void moveOver(const QString& from, const QString& to);

// A temporary folder, removed with everything in it when the object goes.
class TempFolder
{
public:
    TempFolder() = default;
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder is there, and whatever filled it did so whole.
    bool isValid() const { return m_dir.isValid() && m_complete; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    // As writeFile() and readFile(), by name in this folder.
    void write(const QString& name, const QByteArray& bytes) const;
    QByteArray read(const QString& name) const;
    bool exists(const QString& name) const;
    bool remove(const QString& name) const;
    QStringList entries() const { return folderEntries(path()); }

protected:
    // For fixtures that fill the folder: something is missing.
    void setIncomplete() { m_complete = false; }

private:
    QTemporaryDir m_dir;
    bool m_complete = true;
};

// A fresh TempFolder for each test function, as a mixin: makeScratch() from
// init(), then the file helpers by name in it.
class ScratchFolder
{
protected:
    void makeScratch()
    {
        m_dir = std::make_unique<TempFolder>();
        QVERIFY(m_dir->isValid());
    }
    QString path(const QString& name) const { return m_dir->filePath(name); }
    void writeFile(const QString& name, const QByteArray& bytes) const
    {
        m_dir->write(name, bytes);
    }
    QByteArray readFile(const QString& name) const { return m_dir->read(name); }
    static QStringList entries(const QString& folder) { return folderEntries(folder); }

    std::unique_ptr<TempFolder> m_dir;
};

} // namespace velkor::testsupport
