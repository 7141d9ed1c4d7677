#pragma once

#include "datastore/doc_dm.h"
#include "datastore/identity_database.h"
#include "foundation/program_ini.h"
#include "printing/print_dm.h"
#include "testsupport/test_env.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace zv::test {

// A real identity in a temporary folder, filled by the test with SQL, and a
// print data module on it.
class PrintIdentity : public testing::Test
{
protected:
    void SetUp() override
    {
        SetProgramFolder(programDir());
        // ZV_KEEP_PRINTS=1 keeps the printed PDF files for a look.
        dir.setAutoRemove(qEnvironmentVariableIsEmpty("ZV_KEEP_PRINTS"));
        ASSERT_TRUE(QFile::exists(TemplateFileName())) << "the build makes Zarvo.new";
        folder = dir.path() + QStringLiteral("/Jan/");
        doc = std::make_unique<TDocDM>();
        ASSERT_TRUE(doc->CreateDatabase(folder));
        ASSERT_TRUE(doc->OpenIdentity(QStringLiteral("Jan"), folder, false));
        dm = std::make_unique<TPrintDM>(doc->Session, folder);
    }
    void TearDown() override
    {
        dm.reset();
        doc.reset();
    }
    void sql(const QString &text, const QVariantList &values = {}) { doc->DocDB.Execute(text, values); }
    QString pdfPath(const QString &name) const { return dir.filePath(name + QStringLiteral(".pdf")); }

    QTemporaryDir dir;
    QString folder;
    std::unique_ptr<TDocDM> doc;
    std::unique_ptr<TPrintDM> dm;
};

// The text of a PDF file as pdftotext reads it, pages separated by form feeds.
inline QString pdfText(const QString &file, bool layout = false)
{
    QProcess p;
    QStringList args{QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    if (layout)
        args << QStringLiteral("-layout");
    p.start(QStringLiteral("pdftotext"), args << file << QStringLiteral("-"));
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline int pdfPages(const QString &file)
{
    const QString text = pdfText(file);
    return text.count(QLatin1Char('\f'));
}

// Each page's text, in order.
inline QStringList pdfPageTexts(const QString &file)
{
    QStringList pages = pdfText(file).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

} // namespace zv::test
