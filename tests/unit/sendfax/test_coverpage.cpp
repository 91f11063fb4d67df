// SPDX-License-Identifier: GPL-3.0-or-later
// The cover page: template filling, the PDF Qt renders (read back with
// pdftotext and pdfinfo) and the page counts of fax documents.

#include "sendfax/coverpage.h"
#include "sendfax/covertemplate.h"
#include "support/hostiledocuments.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <sys/stat.h>

using namespace tolvex;

namespace {

// Returns what the program wrote, or a text in angle brackets with its error output when it could
// not start, ran for over a minute or ended with an error. The caller's next check then fails and,
// where it prints the text, shows why.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    // The order matters: an exit code means something only once the process has finished.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>")
            .arg(program, QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The company and the subject hold characters that HTML reserves, and the comment holds a line
// break, so these values show whether filling escapes them.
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

QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage blackSquare()
{
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

// Height of each word's box on the first page, by word (pdftotext -bbox).
QMap<QString, double> wordHeights(const QString& pdf)
{
    QMap<QString, double> heights;
    // Relies on the order in which pdftotext writes the attributes of a word. The groups are the
    // upper edge, the lower edge and the word itself.
    static const QRegularExpression word(
        QStringLiteral("yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">([^<]+)</word>"));
    const QString xml =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    for (auto it = word.globalMatch(xml); it.hasNext();) {
        const auto m = it.next();
        // A word that occurs more than once keeps the height of its last place, so the tests
        // measure words that they use once on a page. If run() fails, its text has no match and
        // the map stays empty.
        heights.insert(m.captured(3), m.captured(2).toDouble() - m.captured(1).toDouble());
    }
    return heights;
}

} // namespace

// The tests share m_dir, a temporary folder that is removed with the object. Most of them write
// under a fixed name and replace the file of the row before, which works because QTest runs rows
// one after another. They check finished PDFs from the outside, with the Poppler tools and
// Ghostscript, so those programs have to be installed.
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
    void templateImages_data();
    void templateImages();
    void templateNesting_data();
    void templateNesting();
    void templateFileLimits_data();
    void templateFileLimits();
    void templateEncodings_data();
    void templateEncodings();
    void headingSizes_data();
    void headingSizes();
    void previewIsTheFirstPage();

private:
    QString write(const QString& name, const QByteArray& bytes);
    // Dark pixels of the first page of pdf, rendered at 72 dpi.
    int darkPixels(const QString& pdf);
    QString ghostscript(const QString& device, const QString& name, int pages);
    QTemporaryDir m_dir;
};

// QTest calls this before the other slots, the _data ones included, and runs none of them if it
// fails. The rest can therefore use m_dir without checking it.
void TestCoverPage::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

// Replaces a file of the same name and returns the path, so that a data row can write its file in
// place. A subfolder in the name has to exist already, because opening a file does not create it.
QString TestCoverPage::write(const QString& name, const QByteArray& bytes)
{
    const QString path = m_dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

// Writes a small PostScript program and lets Ghostscript convert it with the given device:
// "pdfwrite" gives a PDF, "tiffg3" a fax TIFF. The result of run() is not looked at here; a failed
// conversion shows up as a wrong page count.
QString TestCoverPage::ghostscript(const QString& device, const QString& name, int pages)
{
    QByteArray ps = "%!PS\n/Courier findfont 12 scalefont setfont\n";
    // Each showpage puts out one page, so the number of rounds is the number of pages in the
    // result.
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
    // The template's own bars stay as they are, while the values are escaped: & becomes &amp; and
    // < becomes &lt;. The line break in the comment becomes <br/>, because HTML would show it as a
    // blank.
    QTest::newRow("every field")
        << "{{to}}|{{company}}|{{faxnumber}}|{{from}}|{{date}}|{{pages}}|{{subject}}|{{comment}}"
        << "Ann Lee|Grün &amp; Co|+49 30 1234|tester|1 June 2030|4|Offer &lt;42&gt;|"
           "First line<br/>Second line";
    QTest::newRow("blanks inside the braces, repeats") << "{{ to }} and {{to}}"
                                                       << "Ann Lee and Ann Lee";
    // Names are matched with their case, and single braces mean nothing. What is not recognised
    // stays visible in the text instead of vanishing.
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
    // The value put in for {{to}} is itself a placeholder. Had the filling gone over its own
    // output again, or replaced one field after the other, "{{company}}" would have turned into
    // the company. It must therefore pass over the template once.
    tricky.to = QStringLiteral("{{company}}");
    tricky.company = QStringLiteral("<img src=x>");
    QCOMPARE(fillCoverTemplate(QStringLiteral("{{to}}/{{company}}"), tricky),
             QStringLiteral("{{company}}/&lt;img src=x&gt;"));
}

void TestCoverPage::builtinTemplateRendersEveryField()
{
    const QString pdf = m_dir.filePath(QStringLiteral("cover.pdf"));
    QString error;
    // Takes the same way as a real cover page: fill the template, lay it out, write the PDF. The
    // text is then read back from the PDF, so a value that was filled in but not drawn is noticed.
    QVERIFY2(renderCoverPdf(fillCoverTemplate(builtinCoverTemplate(), sample()), PageSize::A4, pdf,
                            error),
             qPrintable(error));
    // Compatibility forms fold the font's ligatures ("ﬀ") back into letters.
    const QString text = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")})
                             .normalized(QString::NormalizationForm_KC)
                             .simplified();
    // simplified() has turned line and page breaks into single blanks, so a page number at the
    // foot of the page would be the last word, " 1".
    QVERIFY2(!text.endsWith(QLatin1String(" 1")), qPrintable(text)); // no page number
    // "Grün & Co" and "Offer <42>" are expected as plain characters here: the escapes that filling
    // put in must be resolved by the layout and not printed.
    for (const char* expected :
         {"Fax", "To:", "Ann Lee", "Company:", "Grün & Co", "Fax number:", "+49 30 1234",
          "From:", "tester", "Date:", "1 June 2030", "Pages:", "4", "Subject:", "Offer <42>",
          "First line", "Second line"})
        QVERIFY2(text.contains(QString::fromUtf8(expected)),
                 qPrintable(QString::fromUtf8(expected) + QStringLiteral(" in: ") + text));
    QCOMPARE(documentPages(pdf), std::optional<int>(1));
}

// PDF sizes are in points, 72 to the inch. A4 is 210 x 297 mm, which gives 595.3 x 841.9 and is
// shown rounded; Letter is 8.5 x 11 inches, so 612 x 792; Legal is 14 inches high, so 1008.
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
    // The file has one showpage but declares three pages, and three is expected: the count is
    // taken from the comment and the program is not run.
    QTest::newRow("PostScript with %%Pages")
        << write("dsc.ps", "%!PS-Adobe-3.0\n%%Pages: 3\n%%EndComments\nshowpage\n") << 3
        << QString();
    // "(atend)" defers the number to the trailer, so the reader has to go on past the header
    // comments to find the 2.
    QTest::newRow("PostScript, pages at the end")
        << write("atend.ps", "%!PS-Adobe-3.0\n%%Pages: (atend)\n%%EndComments\n%%Trailer\n"
                             "%%Pages: 2\n%%EOF\n")
        << 2 << QString();
    // One page would come out of it, but without the comment that could be known only by running
    // the file, so it cannot be counted.
    QTest::newRow("PostScript without the comment")
        << write("plain.ps", "%!PS\nshowpage\n") << -1 << QString();
    QTest::newRow("PDF, two pages") << ghostscript("pdfwrite", "two.pdf", 2) << 2 << QString();
    QTest::newRow("fax TIFF, three pages")
        << ghostscript("tiffg3", "three.tif", 3) << 3 << QString();
    // A proper first line is not enough; the document behind it has to be readable.
    QTest::newRow("damaged PDF") << write("bad.pdf", "%PDF-1.4\ngarbage") << -1 << QString();
    QTest::newRow("text") << write("a.txt", "hello") << -1 << QString();
    QTest::newRow("missing") << m_dir.filePath(QStringLiteral("none.ps")) << -1 << QString();
    // A reader that follows this page tree goes round without end. The 2 seconds in the message
    // are the processor limit that documentPageCounts() sets, so the two have to be changed
    // together.
    QTest::newRow("PDF page tree that contains itself")
        << write("loop.pdf", test::selfContainingPageTree()) << -1
        << QStringLiteral("Reading FILE was stopped: it needed more than 2 seconds of processor "
                          "time.");
    // A FIFO without a writer blocks whoever opens it.
    const QString fifo = m_dir.filePath(QStringLiteral("pipe.pdf"));
    // The name may still be there from an earlier call, and mkfifo() does not replace a file.
    if (!QFile::exists(fifo))
        mkfifo(QFile::encodeName(fifo).constData(), 0600);
    // No message is expected, so the pipe has to be turned down at once and not by running into a
    // time limit.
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
    // An uncountable document gives no value, which is written as -1 in the table. The message is
    // compared for counted documents too: they must leave it empty.
    QCOMPARE(documentPages(path, &error, limits).value_or(-1), pages);
    QCOMPARE(error, QString(stopped).replace(QLatin1String("FILE"), path));
}

// Children of this process, zombies included.
QStringList childProcesses()
{
    // Linux lists children by the thread that started them, so the files of all threads are read
    // and joined. A process that has ended stays listed until it is waited for, which is how a
    // reader that was killed but not reaped would be found.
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
    // The document is the endless one from documentPageCounts_data(), but with the limits the
    // other way round: 60 seconds of processor time and 2 of wall time. A process spinning on one
    // core uses about one processor second per second, so the wall limit is reached first.
    const QString path = write("slow.pdf", test::selfContainingPageTree());
    QString error;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(documentPages(path, &error, ChildLimits{256, 60, 2}), std::nullopt);
    QCOMPARE(error,
             QStringLiteral("Reading %1 was stopped: it took more than 2 seconds.").arg(path));
    // The margin above the 2 seconds leaves room for a busy machine, yet is far below the 60
    // seconds that the other limit would take.
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    // The reader has to be gone by the time documentPages() returns, not some time later.
    QCOMPARE(childProcesses(), QStringList());
}

// Turns the page into a grey image and counts the pixels darker than 200 of 255, which leaves out
// the pale edges of smoothed letters. At 72 dpi one pixel is one point, so an A4 page has about
// 595 x 842 of them.
int TestCoverPage::darkPixels(const QString& pdf)
{
    const QString prefix = pdf + QStringLiteral(".page");
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-gray"),
         QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, prefix});
    const QImage page(prefix + QStringLiteral(".png"));
    // -1 keeps a page that could not be rendered apart from a blank one, which gives 0. Without it
    // a failed pdftoppm would pass as "no image drawn".
    if (page.isNull())
        return -1;
    int dark = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            dark += qGray(page.pixel(x, y)) < 200 ? 1 : 0;
    return dark;
}

// Images come only from the template's folder and data: URIs; nothing
// else is embedded, and nothing at all (no broken-image icon) is drawn in
// place of a refused one.
void TestCoverPage::templateImages_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("drawn");

    // "template" is the folder handed to the renderer, and "outside" lies beside it. Both hold the
    // same black image, so where a file lies decides the result and not what is in it.
    const QString folder = m_dir.filePath(QStringLiteral("template"));
    const QString outside = m_dir.filePath(QStringLiteral("outside"));
    QDir().mkpath(folder + QStringLiteral("/img"));
    QDir().mkpath(outside);
    const QByteArray black = png(blackSquare());
    write(QStringLiteral("template/black.png"), black);
    write(QStringLiteral("template/img/black.png"), black);
    // Begins with the PNG signature but goes on with plain text, so recognising the type is not
    // enough to accept it.
    write(QStringLiteral("template/broken.png"), "\x89PNG\r\n\x1a\nnot really");
    write(QStringLiteral("outside/black.png"), black);
    write(QStringLiteral("outside/cwd.png"), black);
    // Three links inside the folder: one leads to the other folder, one to a device that yields
    // bytes without end, and one to a file that stays within.
    QFile::link(outside + QStringLiteral("/black.png"), folder + QStringLiteral("/link.png"));
    QFile::link(QStringLiteral("/dev/zero"), folder + QStringLiteral("/zero.png"));
    QFile::link(folder + QStringLiteral("/black.png"), folder + QStringLiteral("/inner.png"));
    ::mkfifo(QFile::encodeName(folder + QStringLiteral("/pipe.png")).constData(), 0600);
    // A PNG header that claims 60000 x 60000 pixels.
    QByteArray huge = png(blackSquare());
    // A PNG begins with 8 bytes of signature, 4 of length and 4 of chunk name, so the width is at
    // byte 16 and the height at byte 20, both big-endian. At four bytes a pixel, 60000 x 60000
    // would need 14.4 GB, so the size has to be checked before the image is decoded.
    qToBigEndian<quint32>(60000, huge.data() + 16);
    qToBigEndian<quint32>(60000, huge.data() + 20);
    write(QStringLiteral("template/huge.png"), huge);

    // The size is fixed at 200 x 200, though the file has 40 x 40 pixels, so that a drawn image is
    // far above the limit that templateImages() sets and cannot be mistaken for text.
    const auto img = [](const QString& src) {
        return QStringLiteral("<p><img src=\"%1\" width=\"200\" height=\"200\"></p>").arg(src);
    };
    // A vector image may name files of its own: not taken at all.
    write(QStringLiteral("template/outside.svg"),
          "<svg xmlns=\"http://www.w3.org/2000/svg\" "
          "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"40\" height=\"40\">"
          "<image width=\"40\" height=\"40\" xlink:href=\"" +
              QFile::encodeName(outside) + "/black.png\"/></svg>");
    write(QStringLiteral("template/square.svg"),
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\">"
          "<rect width=\"40\" height=\"40\" fill=\"black\"/></svg>");
    QTest::newRow("relative name") << img(QStringLiteral("black.png")) << true;
    QTest::newRow("svg naming a file elsewhere") << img(QStringLiteral("outside.svg")) << false;
    // This one names no other file and is refused all the same: the format decides, not the
    // content.
    QTest::newRow("svg") << img(QStringLiteral("square.svg")) << false;
    QTest::newRow("subfolder") << img(QStringLiteral("img/black.png")) << true;
    // The path is judged after its dots are resolved. Refusing each ".." outright would turn this
    // one down, while the row "dot-dot out" below has to fail.
    QTest::newRow("dot-dot that stays inside") << img(QStringLiteral("img/../black.png")) << true;
    // Links are judged by where they lead: this one ends inside the folder and is drawn, link.png
    // ends outside and is not.
    QTest::newRow("symlink inside the folder") << img(QStringLiteral("inner.png")) << true;
    QTest::newRow("data URI") << img(QStringLiteral("data:image/png;base64,") +
                                     QString::fromLatin1(black.toBase64()))
                              << true;
    // Backgrounds do not come from an img element, so they are tried separately, here and in the
    // last two rows.
    QTest::newRow("table background")
        << QStringLiteral("<table background=\"black.png\" width=\"300\" height=\"300\">"
                          "<tr><td>x</td></tr></table>")
        << true;
    QTest::newRow("dot-dot out") << img(QStringLiteral("../outside/black.png")) << false;
    QTest::newRow("absolute path") << img(outside + QStringLiteral("/black.png")) << false;
    QTest::newRow("file URL") << img(QStringLiteral("file://") + outside +
                                     QStringLiteral("/black.png"))
                              << false;
    // The file is the permitted one, yet the URL form is refused. Inside the folder an image has
    // to be named by a relative path.
    QTest::newRow("file URL into the folder")
        << img(QStringLiteral("file://") + folder + QStringLiteral("/black.png")) << false;
    // The address is that of the machine itself, so the test needs no network even if the renderer
    // did try to fetch it.
    QTest::newRow("http") << img(QStringLiteral("http://127.0.0.1:9/black.png")) << false;
    // A path that begins with ":/" names data built into the program or its libraries. It is no
    // file in the folder and is not drawn either.
    QTest::newRow("program resource")
        << img(QStringLiteral(":/qt-project.org/styles/commonstyle/images/file-16.png")) << false;
    QTest::newRow("symlink out") << img(QStringLiteral("link.png")) << false;
    // Reading this to its end would not finish, and opening the pipe two rows below would block,
    // so both have to be recognised before they are read.
    QTest::newRow("symlink to /dev/zero") << img(QStringLiteral("zero.png")) << false;
    QTest::newRow("/dev/zero") << img(QStringLiteral("/dev/zero")) << false;
    QTest::newRow("fifo") << img(QStringLiteral("pipe.png")) << false;
    QTest::newRow("missing") << img(QStringLiteral("nothere.png")) << false;
    QTest::newRow("not an image") << img(QStringLiteral("broken.png")) << false;
    QTest::newRow("too many pixels") << img(QStringLiteral("huge.png")) << false;
    // Not the working folder either.
    QTest::newRow("working folder") << img(QStringLiteral("cwd.png")) << false;
    QTest::newRow("table background out")
        << QStringLiteral("<table background=\"../outside/black.png\" width=\"300\" "
                          "height=\"300\"><tr><td>x</td></tr></table>")
        << false;
    // Here the image is named in CSS and not in an attribute, which is a third way to ask for a
    // file.
    QTest::newRow("style sheet background out")
        << QStringLiteral("<div style=\"background-image: url(../outside/black.png)\">"
                          "<p>x</p><p>y</p></div>")
        << false;
}

void TestCoverPage::templateImages()
{
    QFETCH(QString, html);
    QFETCH(bool, drawn);
    const QString folder = m_dir.filePath(QStringLiteral("template"));
    const QString cwd = QDir::currentPath();
    // The working folder is the one with cwd.png. If a relative name were looked up there when the
    // template's folder lacks it, the row "working folder" would draw an image.
    QVERIFY(QDir::setCurrent(m_dir.filePath(QStringLiteral("outside"))));
    const QString pdf = m_dir.filePath(QStringLiteral("images.pdf"));
    QString error;
    const bool rendered = renderCoverPdf(html, PageSize::A4, pdf, error, folder);
    // The old folder is set again before the result is checked, because a failing QVERIFY leaves
    // the function at once and the tests after it would run in the wrong folder.
    QDir::setCurrent(cwd);
    QVERIFY2(rendered, qPrintable(error));
    const int dark = darkPixels(pdf);
    QVERIFY(dark >= 0);
    // A table's text alone darkens a few pixels; an image hundreds.
    if (drawn)
        QVERIFY2(dark > 1000, qPrintable(QString::number(dark)));
    else
        QVERIFY2(dark < 100, qPrintable(QString::number(dark)));
}

void TestCoverPage::templateNesting_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("problem"); // empty: laid out
    // The return type is written out so that a QString is returned. With Qt's string builder
    // turned on, + gives an expression that refers to temporaries which are gone by then.
    const auto nest = [](const QString& open, const QString& close, int depth) -> QString {
        return open.repeated(depth) + QStringLiteral("x") + close.repeated(depth);
    };
    const QString table = QStringLiteral("<table><tr><td>");
    const QString tableEnd = QStringLiteral("</td></tr></table>");
    // Eight is the deepest nesting that is still laid out and nine the first that is refused; the
    // rows with 100 and 20000 show that the check itself copes with any depth it is likely to
    // meet.
    QTest::newRow("tables 8 deep") << nest(table, tableEnd, 8) << QString();
    QTest::newRow("tables 9 deep")
        << nest(table, tableEnd, 9) << QStringLiteral("its tables are nested more than 8 deep");
    QTest::newRow("tables 100 deep")
        << nest(table, tableEnd, 100) << QStringLiteral("its tables are nested more than 8 deep");
    QTest::newRow("tables 20000 deep")
        << nest(table, tableEnd, 20000) << QStringLiteral("its tables are nested more than 8 deep");
    // Side by side is no nesting, but each table costs its own time.
    QTest::newRow("20 tables in a row")
        << QString(table + QStringLiteral("x") + tableEnd).repeated(20) << QString();
    // 125 times 8 makes exactly 1000 tables, the most that is accepted. The next row has 24000,
    // none of them nested more than 8 deep, so the number alone refuses it.
    QTest::newRow("125 trees of 8 nested tables")
        << nest(table, tableEnd, 8).repeated(125) << QString();
    QTest::newRow("3000 trees of 8 nested tables")
        << nest(table, tableEnd, 8).repeated(3000)
        << QStringLiteral("it holds more than 1000 tables");
    // Each level opens two tags, 120 in all, and still passes the limit of 64: a list and its item
    // cannot both count as a level.
    QTest::newRow("lists 60 deep")
        << nest(QStringLiteral("<ul><li>"), QStringLiteral("</li></ul>"), 60) << QString();
    QTest::newRow("lists 100 deep")
        << nest(QStringLiteral("<ul><li>"), QStringLiteral("</li></ul>"), 100)
        << QStringLiteral("its elements are nested more than 64 deep");
    QTest::newRow("blocks 20000 deep")
        << nest(QStringLiteral("<div>"), QStringLiteral("</div>"), 20000)
        << QStringLiteral("its elements are nested more than 64 deep");
    QTest::newRow("quotes 20000 deep")
        << nest(QStringLiteral("<blockquote>"), QStringLiteral("</blockquote>"), 20000)
        << QStringLiteral("its elements are nested more than 64 deep");
    // Without end tags the spans still lie inside one another, so the depth has to follow the
    // opening tags and not wait for pairs.
    QTest::newRow("unclosed spans")
        << QStringLiteral("<span>").repeated(20000) + QStringLiteral("x")
        << QStringLiteral("its elements are nested more than 64 deep");
    // Elements the layout nests when they are left open, wherever they stand.
    for (const char* element : {"option", "colgroup", "html", "head", "body"})
        QTest::newRow(qPrintable(QStringLiteral("%1 left open 20000 times").arg(element)))
            << QStringLiteral("<%1>x").arg(QLatin1String(element)).repeated(20000)
            << QStringLiteral("its elements are nested more than 64 deep");
    // Elements their next sibling ends, and ends that close what is left open.
    QTest::newRow("paragraphs and items")
        << QStringLiteral("<p>a<p>b<ul><li>c<li>d</ul>").repeated(500) << QString();
    // The end of the div also ends the b and i left open in it. If they stayed open, 500 repeats
    // would count as 1000 levels.
    QTest::newRow("unclosed inside closed")
        << QStringLiteral("<div><b><i>x</div>").repeated(500) << QString();
    // A quote inside an unquoted value opens nothing: what follows is
    // read as elements.
    QTest::newRow("quote inside an unquoted value")
        << QStringLiteral("<p title=x\"y>") +
               nest(QStringLiteral("<div>"), QStringLiteral("</div>"), 200)
        << QStringLiteral("its elements are nested more than 64 deep");
    // After the blank the quote does open a quoted value, so the > in it does not end the tag. The
    // 60 blocks that follow stay below the limit of 64.
    QTest::newRow("quote after a blank and =")
        << QStringLiteral("<p title= 'a>b'>") +
               nest(QStringLiteral("<div>"), QStringLiteral("</div>"), 60)
        << QString();
    // Tags inside comments and quoted values are no elements.
    QTest::newRow("tags in a comment")
        << QStringLiteral("<!--") + QStringLiteral("<div>").repeated(200) + QStringLiteral("-->x")
        << QString();
    // Read as elements, the 200 blocks would be far over the limit. They belong to the title,
    // which ends at the second quote.
    QTest::newRow("tags in an attribute")
        << QStringLiteral("<p title=\"") + QStringLiteral("<div>").repeated(200) +
               QStringLiteral("\">x</p>")
        << QString();
    // A rule copied for headings brings no tags along.
    QTest::newRow("heading rule holding tags")
        << QStringLiteral("<style>h1,h2,h3,h4,h5,h6 { font-size: 9pt; %1 }</style><h1>x</h1>")
               .arg(QStringLiteral("<div>").repeated(40))
        << QString();
    // The layout reads tags even where it shows nothing of them.
    for (const char* element : {"style", "script", "title", "textarea"})
        QTest::newRow(qPrintable(QStringLiteral("blocks 20000 deep in %1").arg(element)))
            << QStringLiteral("<%1>%2</%1>x")
                   .arg(QLatin1String(element),
                        nest(QStringLiteral("<div>"), QStringLiteral("</div>"), 20000))
            << QStringLiteral("its elements are nested more than 64 deep");
}

// Tries the same text in two ways: as a file through loadCoverTemplate(), and handed to
// renderCoverPdf() directly. The limits must hold in both, since HTML can reach the renderer
// without having been loaded from a file.
void TestCoverPage::templateNesting()
{
    QFETCH(QString, html);
    QFETCH(QString, problem);
    const QString path = write(QStringLiteral("nested.html"), html.toUtf8());
    QString loaded;
    QString error;
    const bool ok = loadCoverTemplate(path, loaded, error);
    const QString pdf = m_dir.filePath(QStringLiteral("nested.pdf"));
    QString renderError;
    const bool rendered = renderCoverPdf(html, PageSize::A4, pdf, renderError);
    if (problem.isEmpty()) {
        QVERIFY2(ok, qPrintable(error));
        QVERIFY2(rendered, qPrintable(renderError));
        // Made ready for layout, it holds no tag more than was counted.
        QString unused;
        const std::optional<QString> prepared = prepareCoverLayout(html, unused);
        QVERIFY(prepared);
        // Preparing may rewrite styles, but a tag it added would not have been counted by the
        // check before. Comparing the number of < characters shows that none was added or lost.
        QCOMPARE(prepared->count(u'<'), html.count(u'<'));
        return;
    }
    QVERIFY(!ok);
    // The loader's message names the file; the renderer's, checked last, cannot, because it is
    // given just the text. The reason is the same in both.
    QCOMPARE(error, QStringLiteral("The cover template %1 cannot be used: %2").arg(path, problem));
    // The renderer refuses it too, before any layout.
    QVERIFY(!rendered);
    QCOMPARE(renderError, QStringLiteral("The cover page cannot be made: ") + problem);
}

void TestCoverPage::templateFileLimits_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    const QString fifo = m_dir.filePath(QStringLiteral("template.fifo"));
    ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
    QTest::newRow("fifo") << fifo << QStringLiteral("not a regular file");
    // The size of a device says nothing about how much can be read from it, so the kind of file
    // has to be checked as well as the size.
    QTest::newRow("device") << QStringLiteral("/dev/zero") << QStringLiteral("not a regular file");
    QTest::newRow("folder") << m_dir.path() << QStringLiteral("not a regular file");
    // One byte over the limit, so a check that was off by one would let it through.
    QTest::newRow("too large") << write(QStringLiteral("large.html"),
                                        QByteArray(MAX_COVER_TEMPLATE_BYTES + 1, 'x'))
                               << QStringLiteral("larger than 4 MiB");
    // For a file that cannot be opened the reason is the system's own text.
    QTest::newRow("missing") << m_dir.filePath(QStringLiteral("none.html"))
                             << QStringLiteral("No such file or directory");
}

void TestCoverPage::templateFileLimits()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);
    QString html;
    QString error;
    QVERIFY(!loadCoverTemplate(path, html, error));
    QCOMPARE(error, QStringLiteral("The cover template %1 cannot be read: %2").arg(path, reason));
}

void TestCoverPage::templateEncodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // Chosen because its characters tell the encodings apart. The euro sign is the byte 80 in
    // Windows-1252, three bytes in UTF-8 and absent from Latin-1.
    const QString gruesse = QStringLiteral("Grüße €");
    // The literal is cut before the e because e is a hexadecimal digit and would otherwise be read
    // as part of the escape \x9f. The rows below are cut for the same reason.
    QTest::newRow("UTF-8, undeclared") << QByteArray("<p>Gr\xc3\xbc\xc3\x9f"
                                                     "e \xe2\x82\xac</p>")
                                       << gruesse;
    // The bytes FC and DF here are not valid UTF-8, so a file that declares nothing is then read
    // as Windows-1252.
    QTest::newRow("Windows-1252, undeclared") << QByteArray("<p>Gr\xfc\xdf"
                                                            "e \x80</p>")
                                              << gruesse;
    // The byte 80 is a control character in strict Latin-1. A page declared as such is expected to
    // be read as Windows-1252, as browsers do, which gives the euro sign.
    QTest::newRow("meta charset Latin-1") << QByteArray("<meta charset=\"iso-8859-1\"><p>Gr\xfc\xdf"
                                                        "e \x80</p>")
                                          << gruesse;
    // Declared wins, even over bytes that happen to be valid UTF-8.
    QTest::newRow("declared Latin-1, UTF-8-looking bytes")
        << QByteArray("<meta charset=iso-8859-1><p>\xc3\xbc</p>") << QStringLiteral("Ã¼");
    QTest::newRow("http-equiv windows-1252")
        << QByteArray("<meta http-equiv=\"Content-Type\" content=\"text/html; "
                      "charset=windows-1252\"><p>Gr\xfc\xdf"
                      "e \x80</p>")
        << gruesse;
    // The element, the attribute and the single quotes are written differently here, and the
    // declaration must still be found.
    QTest::newRow("meta charset UTF-8") << QByteArray("<META CHARSET='UTF-8'><p>Gr\xc3\xbc\xc3\x9f"
                                                      "e \xe2\x82\xac</p>")
                                        << gruesse;
    // In this encoding B1 is ą and EA is ę; Windows-1252 would give ± and ê, so the declared name
    // must really be used.
    QTest::newRow("meta charset ISO-8859-2")
        << QByteArray("<meta charset=\"ISO-8859-2\"><p>\xb1\xea</p>") << QStringLiteral("ąę");
    // The byte-order mark wins over the declaration. Read as declared, each ü would come out as
    // two characters.
    QTest::newRow("UTF-8 byte order mark")
        << QByteArray("\xef\xbb\xbf<meta charset=iso-8859-1><p>Gr\xc3\xbc\xc3\x9f"
                      "e \xe2\x82\xac</p>")
        << gruesse;
    // The length is given because the text is full of zero bytes: 2 for the mark and 14 characters
    // of 2 bytes make 30.
    QTest::newRow("UTF-16LE byte order mark")
        << QByteArray("\xff\xfe<\0p\0>\0G\0r\0\xfc\0\xdf\0e\0 \0\xac\x20<\0/\0p\0>\0", 30)
        << gruesse;
    // A name that is not known counts as no declaration, so the bytes are judged as in the
    // undeclared rows.
    QTest::newRow("unknown charset") << QByteArray("<meta charset=\"x-nonsense\"><p>Gr\xfc\xdf"
                                                   "e \x80</p>")
                                     << gruesse;
    // The 1100 blanks push the declaration past the first 1024 bytes, where it no longer counts.
    // ISO-8859-2 has the same ü and ß but no euro sign at 80, so the euro sign shows which
    // encoding was used.
    QTest::newRow("meta after the first kilobyte")
        << QByteArray(1100, ' ') + QByteArray("<meta charset=iso-8859-2><p>Gr\xfc\xdf"
                                              "e \x80</p>")
        << gruesse;
}

void TestCoverPage::templateEncodings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const QString path = write(QStringLiteral("encoded.html"), bytes);
    QString html;
    QString error;
    QVERIFY2(loadCoverTemplate(path, html, error), qPrintable(error));
    // Checked once after loading and again in the PDF, so a failure tells whether reading the file
    // or drawing the text went wrong.
    QVERIFY2(html.contains(text), qPrintable(html));
    // And so it reaches the page.
    const QString pdf = m_dir.filePath(QStringLiteral("encoded.pdf"));
    QVERIFY2(renderCoverPdf(html, PageSize::A4, pdf, error), qPrintable(error));
    const QString shown = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    QVERIFY2(shown.contains(text), qPrintable(shown));
}

// A heading's size from its own style is the size on the page; measured
// against a paragraph of known size on the same page.
void TestCoverPage::headingSizes_data()
{
    QTest::addColumn<QString>("heading");
    QTest::addColumn<double>("points");
    QTest::newRow("h1 at 36 pt") << "<h1 style=\"font-size: 36pt;\">Title</h1>" << 36.0;
    // The size stands between other properties and without a blank after the colon, so it has to
    // be picked out of the style.
    QTest::newRow("h2 at 24 pt, more style")
        << "<h2 style='color: black; font-size:24pt; margin-top: 0'>Title</h2>" << 24.0;
    QTest::newRow("h3 at 8 pt") << "<h3 style=\"font-size: 8pt\">Title</h3>" << 8.0;
    QTest::newRow("h1 at 36 pt, unquoted") << "<h1 style=font-size:36pt>Title</h1>" << 36.0;
    QTest::newRow("style sheet") << "<style>h1 { font-size: 36pt; }</style><h1>Title</h1>" << 36.0;
    // The selector is a list with a capital H1, and the heading has a style of its own that sets
    // no size. The 30 pt from the sheet must still reach it.
    QTest::newRow("style sheet, selector list, own class")
        << "<style>p.x { color: red } H1, h2 { font-size: 30pt }</style>"
           "<h2 class=\"x\" style=\"color: black\">Title</h2>"
        << 30.0;
    // The first rule for h1 sets no size. It must not keep the second one from being used.
    QTest::newRow("sheet's other rules still apply")
        << "<style>h1 { font-family: serif } h1 { font-size: 36pt }</style><h1>Title</h1>" << 36.0;
    QTest::newRow("own style wins over the sheet")
        << "<style>h1 { font-size: 12pt }</style><h1 style=\"font-size: 36pt\">Title</h1>" << 36.0;
    // The angle brackets restrict the change to an element whose whole text is "Fax" and leave
    // "Fax number:" alone. The new word lets headingSizes() find it by name.
    QTest::newRow("built-in template's title")
        << builtinCoverTemplate().replace(QStringLiteral(">Fax<"), QStringLiteral(">Title<"))
        << 36.0;
}

void TestCoverPage::headingSizes()
{
    QFETCH(QString, heading);
    QFETCH(double, points);
    const QString pdf = m_dir.filePath(QStringLiteral("heading.pdf"));
    QString error;
    // The paragraph is the measure: its size of 20 pt is known, and it stands on the same page as
    // the heading.
    QVERIFY2(renderCoverPdf(heading + QStringLiteral("<p style=\"font-size: 20pt\">Reference</p>"),
                            PageSize::A4, pdf, error),
             qPrintable(error));
    const QMap<QString, double> heights = wordHeights(pdf);
    QVERIFY2(heights.contains(QStringLiteral("Title")) &&
                 heights.contains(QStringLiteral("Reference")),
             qPrintable(QStringList(heights.keys()).join(u' ')));
    // A word's box is taller than its font size, but by about the same factor for both words, so
    // the factor cancels out. If "Reference" is 24 high, one point of font size is 1.2, and a
    // "Title" of 43.2 has 36 pt.
    const double size = heights.value(QStringLiteral("Title")) /
                        (heights.value(QStringLiteral("Reference")) / 20.0);
    // A tenth either way is allowed, which for 36 pt means 32.4 to 39.6. That is close enough to
    // notice a heading scaled on top of its own size.
    QVERIFY2(qAbs(size - points) < points * 0.1, qPrintable(QString::number(size)));

    // A heading without a size of its own keeps the heading's size.
    QVERIFY(
        renderCoverPdf(QStringLiteral("<h1>Title</h1><p>Reference</p>"), PageSize::A4, pdf, error));
    const QMap<QString, double> plain = wordHeights(pdf);
    // Guards the other side of the rule: whatever makes a given size exact must not shrink a
    // heading that gives none to the size of the text.
    QVERIFY(plain.value(QStringLiteral("Title")) > plain.value(QStringLiteral("Reference")) * 1.3);
}

// The preview is the first page of the PDF that goes out: here a black
// image from the template's folder in the top left corner.
void TestCoverPage::previewIsTheFirstPage()
{
    QDir().mkpath(m_dir.filePath(QStringLiteral("preview")));
    write(QStringLiteral("preview/black.png"), png(blackSquare()));
    QString error;
    // A width of 210 pixels for a page 210 mm wide makes one pixel one millimetre, so the
    // positions below can be read as millimetres on the paper.
    const QImage preview =
        renderCoverPreview(QStringLiteral("<img src=\"black.png\" width=\"600\" height=\"600\">"),
                           PageSize::A4, 210, error, m_dir.filePath(QStringLiteral("preview")));
    QVERIFY2(!preview.isNull(), qPrintable(error));
    QCOMPARE(preview.width(), 210);
    QCOMPARE(preview.height(), 297);
    QCOMPARE(qGray(preview.pixel(40, 40)), 0); // inside the 20 mm margin
    // This point lies in the white margin: with 20 mm on each side the printed area ends at 190
    // across and 277 down.
    QCOMPARE(qGray(preview.pixel(200, 280)), 255);

    // Nine tables left open are one more than allowed. The preview has to refuse them like the PDF
    // does, with a null image and the same message.
    const QImage refused =
        renderCoverPreview(QStringLiteral("<table><tr><td>").repeated(9), PageSize::A4, 210, error);
    QVERIFY(refused.isNull());
    QCOMPARE(error, QStringLiteral("The cover page cannot be made: its tables are nested more "
                                   "than 8 deep"));
}

// Laying out text needs fonts, so these tests run with a GUI application, and a platform plugin
// has to be available for it.
QTEST_MAIN(TestCoverPage)
#include "test_coverpage.moc"
