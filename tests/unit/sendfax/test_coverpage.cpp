// The cover page: template filling, the PDF Qt renders (read back with
// pdftotext and pdfinfo) and the page counts of fax documents.

#include "sendfax/coverpage.h"
#include "sendfax/covertemplate.h"
#include "support/hostiledocuments.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace tolvex;

namespace {

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>")
            .arg(program, QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

CoverFields sample()
{
    CoverFields f;
    f.to = QStringLiteral("Ann Lee");
    f.company = QStringLiteral("Grün & Co");
    f.faxnumber = QStringLiteral("+49 30 1234");
    f.from = QStringLiteral("tester");
    f.date = QStringLiteral("1 June 2030");
    f.pages = QStringLiteral("4");
    f.subject = QStringLiteral("Offer <42>");
    f.comment = QStringLiteral("First line\nSecond line");
    return f;
}

} // namespace

class TestCoverPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void filling_data();
    void filling();
    void builtinTemplateRendersEveryField();
    void pageSizes_data();
    void pageSizes();
    void documentPageCounts_data();
    void documentPageCounts();
    void countStopsAtTheWallLimit();

private:
    QString write(const QString& name, const QByteArray& bytes);
    QString ghostscript(const QString& device, const QString& name, int pages);
    QTemporaryDir m_dir;
};

void TestCoverPage::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

QString TestCoverPage::write(const QString& name, const QByteArray& bytes)
{
    const QString path = m_dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

QString TestCoverPage::ghostscript(const QString& device, const QString& name, int pages)
{
    QByteArray ps = "%!PS\n/Courier findfont 12 scalefont setfont\n";
    for (int i = 1; i <= pages; ++i)
        ps += "72 720 moveto (page " + QByteArray::number(i) + ") show showpage\n";
    const QString source = write(name + QStringLiteral(".src"), ps);
    const QString target = m_dir.filePath(name);
    run(QStringLiteral("gs"),
        {"-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=" + device, "-o", target, source});
    return target;
}

void TestCoverPage::filling_data()
{
    QTest::addColumn<QString>("templ");
    QTest::addColumn<QString>("filled");
    QTest::newRow("every field")
        << "{{to}}|{{company}}|{{faxnumber}}|{{from}}|{{date}}|{{pages}}|{{subject}}|{{comment}}"
        << "Ann Lee|Grün &amp; Co|+49 30 1234|tester|1 June 2030|4|Offer &lt;42&gt;|"
           "First line<br/>Second line";
    QTest::newRow("blanks inside the braces, repeats") << "{{ to }} and {{to}}"
                                                       << "Ann Lee and Ann Lee";
    QTest::newRow("unknown placeholders stay") << "{{fax}} {{To}} {to}"
                                               << "{{fax}} {{To}} {to}";
}

void TestCoverPage::filling()
{
    QFETCH(QString, templ);
    QFETCH(QString, filled);
    QCOMPARE(fillCoverTemplate(templ, sample()), filled);

    // A value that looks like a placeholder or markup stays text.
    CoverFields tricky;
    tricky.to = QStringLiteral("{{company}}");
    tricky.company = QStringLiteral("<img src=x>");
    QCOMPARE(fillCoverTemplate(QStringLiteral("{{to}}/{{company}}"), tricky),
             QStringLiteral("{{company}}/&lt;img src=x&gt;"));
}

void TestCoverPage::builtinTemplateRendersEveryField()
{
    const QString pdf = m_dir.filePath(QStringLiteral("cover.pdf"));
    QString error;
    QVERIFY2(renderCoverPdf(fillCoverTemplate(builtinCoverTemplate(), sample()), PageSize::A4, pdf,
                            error),
             qPrintable(error));
    // Compatibility forms fold the font's ligatures ("ﬀ") back into letters.
    const QString text = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")})
                             .normalized(QString::NormalizationForm_KC)
                             .simplified();
    QVERIFY2(!text.endsWith(QLatin1String(" 1")), qPrintable(text)); // no page number
    for (const char* expected :
         {"Fax", "To:", "Ann Lee", "Company:", "Grün & Co", "Fax number:", "+49 30 1234",
          "From:", "tester", "Date:", "1 June 2030", "Pages:", "4", "Subject:", "Offer <42>",
          "First line", "Second line"})
        QVERIFY2(text.contains(QString::fromUtf8(expected)),
                 qPrintable(QString::fromUtf8(expected) + QStringLiteral(" in: ") + text));
    QCOMPARE(documentPages(pdf), std::optional<int>(1));
}

void TestCoverPage::pageSizes_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("points");
    QTest::newRow("A4") << int(PageSize::A4) << "595 x 842";
    QTest::newRow("Letter") << int(PageSize::Letter) << "612 x 792";
    QTest::newRow("Legal") << int(PageSize::Legal) << "612 x 1008";
}

void TestCoverPage::pageSizes()
{
    QFETCH(int, size);
    QFETCH(QString, points);
    const QString pdf = m_dir.filePath(QStringLiteral("size.pdf"));
    QString error;
    QVERIFY(renderCoverPdf(QStringLiteral("<p>x</p>"), PageSize(size), pdf, error));
    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    QVERIFY2(info.contains(points), qPrintable(info));
}

void TestCoverPage::documentPageCounts_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("pages");       // -1: cannot be counted
    QTest::addColumn<QString>("stopped"); // the limit's message; FILE is the path
    QTest::newRow("PostScript with %%Pages")
        << write("dsc.ps", "%!PS-Adobe-3.0\n%%Pages: 3\n%%EndComments\nshowpage\n") << 3
        << QString();
    QTest::newRow("PostScript, pages at the end")
        << write("atend.ps", "%!PS-Adobe-3.0\n%%Pages: (atend)\n%%EndComments\n%%Trailer\n"
                             "%%Pages: 2\n%%EOF\n")
        << 2 << QString();
    QTest::newRow("PostScript without the comment")
        << write("plain.ps", "%!PS\nshowpage\n") << -1 << QString();
    QTest::newRow("PDF, two pages") << ghostscript("pdfwrite", "two.pdf", 2) << 2 << QString();
    QTest::newRow("fax TIFF, three pages")
        << ghostscript("tiffg3", "three.tif", 3) << 3 << QString();
    QTest::newRow("damaged PDF") << write("bad.pdf", "%PDF-1.4\ngarbage") << -1 << QString();
    QTest::newRow("text") << write("a.txt", "hello") << -1 << QString();
    QTest::newRow("missing") << m_dir.filePath(QStringLiteral("none.ps")) << -1 << QString();
    QTest::newRow("PDF page tree that contains itself")
        << write("loop.pdf", test::selfContainingPageTree()) << -1
        << QStringLiteral("Reading FILE was stopped: it needed more than 2 seconds of processor "
                          "time.");
    // A FIFO without a writer blocks whoever opens it.
    const QString fifo = m_dir.filePath(QStringLiteral("pipe.pdf"));
    if (!QFile::exists(fifo))
        mkfifo(QFile::encodeName(fifo).constData(), 0600);
    QTest::newRow("FIFO") << fifo << -1 << QString();
}

// Counting ends within the reader's limits; a document that passes one is
// named with the limit.
void TestCoverPage::documentPageCounts()
{
    QFETCH(QString, path);
    QFETCH(int, pages);
    QFETCH(QString, stopped);
    // The wall time long enough that a busy machine still reaches the
    // processor limit first.
    const ChildLimits limits{256, 2, 60};
    QString error;
    QCOMPARE(documentPages(path, &error, limits).value_or(-1), pages);
    QCOMPARE(error, QString(stopped).replace(QLatin1String("FILE"), path));
}

// Children of this process, zombies included.
QStringList childProcesses()
{
    QStringList children;
    const QString tasks = QStringLiteral("/proc/self/task");
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks + QLatin1Char('/') + task + QStringLiteral("/children"));
        if (file.open(QIODevice::ReadOnly))
            children +=
                QString::fromLatin1(file.readAll()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    return children;
}

// A reader that runs past the wall-time limit before any other is killed,
// reaped, and named with that limit.
void TestCoverPage::countStopsAtTheWallLimit()
{
    const QString path = write("slow.pdf", test::selfContainingPageTree());
    QString error;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(documentPages(path, &error, ChildLimits{256, 60, 2}), std::nullopt);
    QCOMPARE(error,
             QStringLiteral("Reading %1 was stopped: it took more than 2 seconds.").arg(path));
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(childProcesses(), QStringList());
}

QTEST_MAIN(TestCoverPage)
#include "test_coverpage.moc"
