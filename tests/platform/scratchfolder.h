#pragma once

// The old scratch-folder mixin, for the tests that still include this header:
// a fresh testsupport::TempFolder per test function (makeScratch() from
// init()) and the file helpers of the test support by their old names.

#include "tests/support/fixturefiles.h"

// What the old header brought along, which its includers may rely on.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace velkor::test {

class ScratchFolder
{
protected:
    void makeScratch()
    {
        m_dir = std::make_unique<testsupport::TempFolder>();
        QVERIFY(m_dir->isValid());
    }

    QString path(const QString& name) const { return m_dir->filePath(name); }
    void writeFile(const QString& name, const QByteArray& bytes) const
    {
        m_dir->write(name, bytes);
    }
    QByteArray readFile(const QString& name) const { return m_dir->read(name); }
    static QStringList entries(const QString& folder) { return testsupport::folderEntries(folder); }

    std::unique_ptr<testsupport::TempFolder> m_dir;
};

} // namespace velkor::test
