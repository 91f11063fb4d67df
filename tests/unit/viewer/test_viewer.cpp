// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer on fax TIFFs made by Ghostscript, PDF and PostScript, and on
// broken and hostile files.

#include "support/hostiledocuments.h"
#include "viewer/pagesource.h"
#include "viewer/tiffsource.h"
#include "viewer/viewerwindow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <sys/stat.h>

using namespace tolvex::viewer;
using namespace tolvex::test;

namespace {

// Sizes are in points, 72 to the inch. A4 is rounded to whole points, which the tolerance of
// sameSize absorbs.
const QSizeF A4(595, 842);
const QSizeF LETTER(612, 792);

// N pages of the given paper, each with its number and a frame.
QByteArray postScriptPages(int pages, QSizeF paper)
{
    // The frame runs 36 points inside each edge, so its sides are the paper's less 72: for A4 523
    // to the right, 770 up and -523 back, and closepath draws the last side. The page number is
    // converted in a string of three characters, which limits the document to 999 pages. The
    // printing test measures this frame, so a change here changes its numbers too.
    return QStringLiteral("%!PS\n<< /PageSize [%1 %2] >> setpagedevice\n"
                          "/Helvetica findfont 48 scalefont setfont\n"
                          "1 1 %3 { /n exch def 72 600 moveto (Page ) show n 3 string cvs show\n"
                          "36 36 moveto %4 0 rlineto 0 %5 rlineto %6 0 rlineto closepath stroke\n"
                          "showpage } for\n")
        .arg(paper.width())
        .arg(paper.height())
        .arg(pages)
        .arg(paper.width() - 72)
        .arg(paper.height() - 72)
        .arg(72 - paper.width())
        .toLatin1();
}

// True only if every byte was taken. Empty content succeeds as well, with 0 equal to 0, which the
// "empty file" row needs.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be read gives the same empty result as an empty one, so callers that care
// have to test for it.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A fax as HylaFAX stores one, made by Ghostscript's fax devices; the width is
// the paper's, not padded to 1728, so that the page is exactly the paper.
QString makeFax(const QTemporaryDir& dir, const QString& name, const QString& device,
                const QString& resolution, int pages, QSizeF paper)
{
    // Both files take the given name inside the caller's folder. A second call with the same name
    // overwrites them, so tests that need several faxes at once need different names.
    const QString ps = dir.filePath(name + QStringLiteral(".ps"));
    const QString tif = dir.filePath(name + QStringLiteral(".tif"));
    if (!writeFile(ps, postScriptPages(pages, paper)))
        return {};
    QProcess gs;
    gs.start(QStringLiteral("gs"),
             {QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"),
              QStringLiteral("-dNOPAUSE"), QStringLiteral("-dAdjustWidth=0"),
              QStringLiteral("-sDEVICE=") + device, QStringLiteral("-r") + resolution,
              QStringLiteral("-sOutputFile=") + tif, ps});
    // A Ghostscript that did not start, ran past a minute or reported an error all give an empty
    // path, which the callers check before they open anything.
    if (!gs.waitForFinished(60000) || gs.exitCode() != 0)
        return {};
    return tif;
}

// Compares width to height only, as a deviation relative to b. A4 has a ratio of 0.707 and letter
// one of 0.773, about 9 percent apart, so the default of 1 percent tells the two papers from each
// other while it allows for rounding to whole pixels.
bool sameShape(QSizeF a, QSizeF b, double tolerance = 0.01)
{
    const double ra = a.width() / a.height(), rb = b.width() / b.height();
    return std::abs(ra - rb) / rb < tolerance;
}

// The callers pass points. A pixel at 96 per inch is 0.75 points and a fax line at 98 per inch
// 0.73, so 1.5 allows for about two pixels of rounding in each direction.
bool sameSize(QSizeF a, QSizeF b)
{
    return std::abs(a.width() - b.width()) < 1.5 && std::abs(a.height() - b.height()) < 1.5;
}

// Whether anything dark is drawn on the image.
bool hasInk(const QImage& image)
{
    // One byte per pixel lets a line be searched directly. The search ends at the width and not at
    // the line's stored length, which may include padding. A null image has no lines and so no
    // ink.
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* line = grey.constScanLine(y);
        if (std::any_of(line, line + grey.width(), [](uchar v) { return v < 128; }))
            return true;
    }
    return false;
}

// A size field of this process's status ("VmRSS:", "VmHWM:"), in kB.
qint64 statusKb(const char* field)
{
    // A line such as "VmRSS:    12345 kB" loses its field name and the blanks around it, and the
    // part before the next blank is the number. A missing field gives -1.
    const QByteArray status = readFile(QStringLiteral("/proc/self/status"));
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Linux sets the peak, VmHWM, back to the present resident size when 5 is written here. Without
// that, the peak of an earlier test would count against the one that measures.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// A little-endian TIFF with one directory of the given (tag, type, value) entries.
struct Entry
{
    // The fields follow the order in which a directory entry is stored. Its count is left out
    // because tiffWith writes 1 for each entry.
    quint16 tag, type;
    quint32 value;
};
// The result is an 8-byte header, the directory right behind it and then the data. Nothing is
// checked, so sizes and offsets may contradict the data, which is what the broken files need.
QByteArray tiffWith(const QList<Entry>& entries, const QByteArray& data = {}, quint32 next = 0)
{
    // The length is given because the literal contains a zero byte, at which a plain conversion
    // would stop.
    QByteArray out("II*\0", 4);
    auto u16 = [&out](quint16 v) { out.append(char(v & 0xff)).append(char(v >> 8)); };
    auto u32 = [&u16](quint32 v) {
        u16(quint16(v & 0xffff));
        u16(quint16(v >> 16));
    };
    // The first directory starts at byte 8, straight after this offset.
    u32(8);
    u16(quint16(entries.size()));
    for (const Entry& e : entries) {
        u16(e.tag);
        u16(e.type);
        u32(1);
        // A 16-bit value fills the first half of the four-byte value field. The two zero bytes
        // keep the entry at 12 bytes, on which dataOffset counts.
        if (e.type == 3) {
            u16(quint16(e.value));
            u16(0);
        } else {
            u32(e.value);
        }
    }
    // Zero ends the chain of directories. A value of 8 leads back to this same directory and makes
    // the chain endless.
    u32(next);
    return out + data;
}
// Where the data after a directory of n entries starts.
quint32 dataOffset(int n)
{
    // Header, entry count, 12 bytes for each entry and the offset of the next directory: nine
    // entries give 8 + 2 + 108 + 4 = 122.
    return quint32(8 + 2 + 12 * n + 4);
}

// Describes a page stored as a single strip. The width, the length and the strip's byte count are
// only claims and go into the file as they are given.
QList<Entry> faxEntries(quint32 width, quint32 length, quint32 stripBytes, int entryCount = 9)
{
    // The entries stay in ascending order of their tags, as TIFF demands. Whoever adds or removes
    // one has to change entryCount with it, or the strip offset no longer points at the data.
    return {{256, 4, width},     {257, 4, length},
            {258, 3, 1},         {259, 3, 4}, // CCITT G4
            {262, 3, 0},         {273, 4, dataOffset(entryCount)},
            {277, 3, 1},         {278, 4, length},
            {279, 4, stripBytes}};
}

// Limits small enough for a test to pass them quickly; the wall time long
// enough that a busy machine still reaches the processor limit first.
const tolvex::ChildLimits testLimits{256, 3, 60};

// The longest time the window's thread went without handling events.
class Liveness : public QObject
{
public:
    // The timer has to live in the thread that is watched: it is served by that thread's event
    // loop, so a blocked loop delays it.
    Liveness()
    {
        m_clock.start();
        // Each tick measures the time since the last one and starts the clock again. An idle
        // window gives gaps of about 50 ms; a call that blocks for 2 seconds delays the tick and
        // leaves a gap of at least that length.
        m_timer.callOnTimeout(this, [this] { m_longest = std::max(m_longest, m_clock.restart()); });
        m_timer.start(50);
    }
    // The time since the last tick counts too. Otherwise a block that is still going on, or a test
    // that never enters the event loop, would show no gap at all.
    qint64 longestGapMs() const { return std::max(m_longest, m_clock.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

} // namespace

// Each test writes its document into one shared temporary folder, opens it in its own ViewerWindow
// and checks what the window, its saved files or its printed sheets show. Faxes are ready when
// openFile returns, whereas PDF and PostScript arrive later, so those tests wait for the opened or
// failed signal before they look. The pages have known sizes and a frame at a known place, which
// lets the results be measured instead of compared with stored images. The last tests feed in
// damaged, endless and special files and bound the time and memory spent on them.
class TestViewer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    void requireGhostscript()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gs")).isEmpty()) {
            if (qEnvironmentVariable("CI") == QLatin1String("true"))
                QFAIL("Ghostscript (gs) is needed for the fixture faxes");
            QSKIP("Ghostscript (gs) is not installed");
        }
    }

    static bool waitForThumbnails(ViewerWindow& w)
    {
        // The wait handles events, through which the thumbnails arrive, and gives false after 20
        // seconds.
        return QTest::qWaitFor([&w] { return w.thumbnailsComplete(); }, 20000);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // These rows also drive saveAsPdf, so a fax added here is tested in both.
    void faxes_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("resolution");
        QTest::addColumn<int>("pages");
        QTest::addColumn<QSizeF>("paper");
        // At 204x98 the pixels are not square: A4 comes to about 1686 x 1146 pixels, wider than
        // high. A viewer that ignored the resolution would show a ratio of 1.47 instead of 0.71
        // and fail the shape check.
        QTest::newRow("G3 1D normal, A4, 1 page") << "tiffg3"
                                                  << "204x98" << 1 << A4;
        QTest::newRow("G3 1D fine, A4, 6 pages") << "tiffg3"
                                                 << "204x196" << 6 << A4;
        QTest::newRow("G3 2D fine, letter, 3 pages") << "tiffg32d"
                                                     << "204x196" << 3 << LETTER;
        QTest::newRow("G4 normal, letter, 6 pages") << "tiffg4"
                                                    << "204x98" << 6 << LETTER;
        QTest::newRow("G4 fine, A4, 1 page") << "tiffg4"
                                             << "204x196" << 1 << A4;
    }

    // Each page shown with the paper's shape, in either fit mode, with a
    // thumbnail per page.
    void faxes()
    {
        requireGhostscript();
        QFETCH(QString, device);
        QFETCH(QString, resolution);
        QFETCH(int, pages);
        QFETCH(QSizeF, paper);
        // The name is put together from the row's values, so that each row has its own files in
        // the shared folder.
        const QString path = makeFax(m_dir,
                                     QString::fromLatin1(QTest::currentDataTag()).left(12) +
                                         QString::number(pages) + device + resolution,
                                     device, resolution, pages, paper);
        QVERIFY(!path.isEmpty());

        ViewerWindow w;
        w.show();
        QVERIFY(w.openFile(path));
        QCOMPARE(w.messageText(), QString());
        QCOMPARE(w.pageCount(), pages);
        for (int page = 0; page < pages; ++page) {
            w.goToPage(page);
            QCOMPARE(w.currentPage(), page);
            // Both modes are set again on every page, since each page has to be scaled by its own
            // size and resolution.
            for (auto mode : {ViewerWindow::ZoomMode::FitPage, ViewerWindow::ZoomMode::FitWidth}) {
                w.setZoomMode(mode);
                const QSize shown = w.pageView()->size();
                QVERIFY2(sameShape(shown, paper), qPrintable(QStringLiteral("%1x%2 on page %3")
                                                                 .arg(shown.width())
                                                                 .arg(shown.height())
                                                                 .arg(page + 1)));
            }
            // Damage found while a page is decoded is reported in the status bar, so an empty one
            // means the page was read without complaint.
            QCOMPARE(w.statusBar()->currentMessage(), QString());
        }
        // True size: the page is as large on screen as on paper.
        w.setZoom(1.0);
        // Pixels divided by the screen's dots per inch give inches, and 72 times that gives
        // points. At 96 per inch A4 is shown at about 793 x 1123 pixels, which comes back as
        // 594.75 x 842.25 points.
        const QSizeF inches = QSizeF(w.pageView()->size()) / w.logicalDpiX();
        QVERIFY(sameSize(inches * 72, paper));

        QVERIFY(waitForThumbnails(w));
        auto* thumbnails = w.findChild<QListWidget*>(QStringLiteral("thumbnails"));
        QVERIFY(thumbnails);
        QCOMPARE(thumbnails->count(), pages);
        for (int i = 0; i < pages; ++i) {
            const QIcon icon = thumbnails->item(i)->icon();
            QVERIFY2(!icon.isNull(), qPrintable(QStringLiteral("no thumbnail %1").arg(i + 1)));
            // An icon without sizes yields an invalid size here, which fails the shape check
            // instead of reading past the list. The tolerance is wider than for pages because one
            // pixel weighs more on a small picture: on a side of 100 it is already 1 percent.
            const QSize size = icon.availableSizes().value(0);
            QVERIFY(sameShape(size, paper, 0.03));
        }
    }

    // A long document keeps only the budget's thumbnails, those around the
    // visible ones; moving on brings the new ones and lets far ones go.
    void thumbnailsStayWithinTheirBudget()
    {
        requireGhostscript();
        const QString path = makeFax(m_dir, QStringLiteral("long"), QStringLiteral("tiffg4"),
                                     QStringLiteral("204x98"), 12, A4);
        QVERIFY(!path.isEmpty());
        ViewerWindow w;
        // Set before the file is opened, so that the budget already holds for the first
        // thumbnails.
        w.setThumbnailBudget(4);
        w.show();
        // Which thumbnails are loaded depends on the visible rows, and those are settled only once
        // the window is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.openFile(path));
        QVERIFY(waitForThumbnails(w));
        // Complete means that the wanted thumbnails are there, not one for each page: 4 of 12 are
        // held.
        QCOMPARE(w.heldThumbnails(), 4);
        auto* thumbnails = w.findChild<QListWidget*>(QStringLiteral("thumbnails"));
        // Page 12 is far outside the budget at this point, so its item still has the placeholder.
        // Items without a thumbnail share that icon, and its cache key therefore serves to
        // recognise them.
        const qint64 blank = thumbnails->item(11)->icon().cacheKey();
        QVERIFY(thumbnails->item(0)->icon().cacheKey() != blank);

        w.goToPage(11);
        // The new thumbnail is awaited first, so that the checks below see the list after the move
        // and not as it was before.
        QTRY_VERIFY(thumbnails->item(11)->icon().cacheKey() != blank);
        QVERIFY(waitForThumbnails(w));
        // The first item has gone back to the shared placeholder, which shows that its thumbnail
        // was let go and not just hidden.
        QCOMPARE(thumbnails->item(0)->icon().cacheKey(), blank);
        QCOMPARE(w.heldThumbnails(), 4);
    }

    void saveAsPdf_data() { faxes_data(); }

    // One PDF page per fax page at the paper's size, holding the fax's own
    // pixels at its own resolution.
    void saveAsPdf()
    {
        requireGhostscript();
        QFETCH(QString, device);
        QFETCH(QString, resolution);
        QFETCH(int, pages);
        QFETCH(QSizeF, paper);
        // The paper's width is part of the name so that the same device, resolution and page count
        // on A4 and letter do not share a file.
        const QString name = QStringLiteral("pdf") + QString::number(pages) + device + resolution +
                             QString::number(paper.width());
        const QString path = makeFax(m_dir, name, device, resolution, pages, paper);
        QVERIFY(!path.isEmpty());
        ViewerWindow w;
        QVERIFY(w.openFile(path));
        const QString pdf = m_dir.filePath(name + QStringLiteral(".pdf"));
        QString error;
        QVERIFY2(w.saveAsPdf(pdf, &error), qPrintable(error));

        QPdfDocument document;
        QCOMPARE(document.load(pdf), QPdfDocument::Error::None);
        QCOMPARE(document.pageCount(), pages);
        for (int i = 0; i < pages; ++i)
            QVERIFY2(sameSize(document.pagePointSize(i), paper),
                     qPrintable(QStringLiteral("page %1: %2x%3")
                                    .arg(i + 1)
                                    .arg(document.pagePointSize(i).width())
                                    .arg(document.pagePointSize(i).height())));

        // Ink where the fax has ink: the PDF's page looks like the fax's page.
        {
            // The fax is read here without a window, so that the PDF is compared with the source's
            // own pixels and not with a zoomed view.
            const auto fax = TiffSource::open(path, &error);
            QVERIFY(fax);
            // Both pages are rendered to the same small size, whatever the paper. A letter page is
            // squeezed a little, but equally on both sides, so the comparison still holds.
            const QSize small(120, 170);
            const QImage want =
                fax->render(0, small, &error).convertToFormat(QImage::Format_Grayscale8);
            const QImage got = document.render(0, small).convertToFormat(QImage::Format_Grayscale8);
            QCOMPARE(got.size(), want.size());
            // Compared by blocks: a stroke one pixel to the side is the same page.
            qint64 difference = 0, ink = 0;
            // Blocks of 10 x 10 pixels divide the page into 12 x 17 = 204 parts. The limits with
            // std::min keep the loops inside the image if its size is changed to something that 10
            // does not divide.
            for (int by = 0; by < small.height(); by += 10) {
                for (int bx = 0; bx < small.width(); bx += 10) {
                    qint64 a = 0, b = 0;
                    for (int y = by; y < std::min(by + 10, small.height()); ++y) {
                        for (int x = bx; x < std::min(bx + 10, small.width()); ++x) {
                            // Counts darkness: white adds 0 and black 255.
                            a += 255 - qGray(want.pixel(x, y));
                            b += 255 - qGray(got.pixel(x, y));
                        }
                    }
                    // Only the sums of a block are compared, so a stroke that moves within its
                    // block costs nothing.
                    difference += std::abs(a - b);
                    ink += a;
                }
            }
            // A blank rendering of the fax fails by itself here, before the difference is weighed
            // against it.
            QVERIFY(ink > 0);
            // The limit is a third of the fax's ink. An empty PDF page would give a difference as
            // large as the ink itself, and a mirrored or displaced one also puts ink in the wrong
            // blocks.
            QVERIFY2(difference < ink / 3,
                     qPrintable(QStringLiteral("%1 vs %2").arg(difference).arg(ink)));
        }

        // The images are the fax's own: bilevel, its pixel size, its resolution.
        if (QStandardPaths::findExecutable(QStringLiteral("pdfimages")).isEmpty())
            return;
        // From here to the end of the method, the reopening included, the checks run only where
        // pdfimages is installed.
        QProcess list;
        list.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
        QVERIFY(list.waitForFinished(30000));
        // The first two lines are the heading and its rule. Each line after them is one image, so
        // as many lines as pages means that no page was cut into pieces.
        const QStringList lines = QString::fromLatin1(list.readAllStandardOutput())
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                      .mid(2);
        QCOMPARE(lines.size(), pages);
        const auto tiff = TiffSource::open(path, &error);
        QVERIFY(tiff);
        const QStringList dpi = resolution.split(QLatin1Char('x'));
        for (int i = 0; i < pages; ++i) {
            const QStringList f = lines[i].simplified().split(QLatin1Char(' '));
            // The columns are width, height, bits per component and the two resolutions, counted
            // from 0. A line with too few columns gives empty values and fails the comparison
            // instead of reading past the end.
            QCOMPARE(f.value(3).toUInt(), tiff->pageInfo(i).width);
            QCOMPARE(f.value(4).toUInt(), tiff->pageInfo(i).length);
            QCOMPARE(f.value(7), QStringLiteral("1")); // bits per component
            // Compared as text: "204x98" splits into "204" across and "98" down, and pdfimages has
            // to print just that.
            QCOMPARE(f.value(12), dpi[0]);
            QCOMPARE(f.value(13), dpi[1]);
        }

        // And the viewer shows the PDF it wrote.
        ViewerWindow again;
        // The spy has to exist before the file is opened, because it records only what is emitted
        // after it was made.
        QSignalSpy opened(&again, &ViewerWindow::opened);
        QVERIFY(again.openFile(pdf));
        // This wait succeeds only if the signal comes during it, that is, after openFile has
        // returned.
        QVERIFY(opened.wait(20000));
        QCOMPARE(again.pageCount(), pages);
        again.setZoomMode(ViewerWindow::ZoomMode::FitPage);
        QVERIFY(sameShape(again.pageView()->size(), paper));
    }

    void saveCopyKeepsTheBytes()
    {
        requireGhostscript();
        const QString path = makeFax(m_dir, QStringLiteral("copy"), QStringLiteral("tiffg4"),
                                     QStringLiteral("204x196"), 2, A4);
        QVERIFY(!path.isEmpty());
        ViewerWindow w;
        QVERIFY(w.openFile(path));
        const QString copy = m_dir.filePath(QStringLiteral("copy of fax.tif"));
        QString error;
        QVERIFY2(w.saveCopy(copy, &error), qPrintable(error));
        // Equal bytes show that the copy is the file itself and not a fax encoded anew.
        QCOMPARE(readFile(copy), readFile(path));
        // A folder that does not exist: an error, nothing reported as saved.
        QVERIFY(!w.saveCopy(m_dir.filePath(QStringLiteral("no/such/folder/x.tif")), &error));
        QVERIFY(!error.isEmpty());
    }

    // Opened from a temporary download: the fax's own name in the title and
    // in what saving offers.
    void documentsOwnName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("pdf");
        QTest::addColumn<QString>("copy");
        // Without a name of its own the document takes that of the file on disk.
        QTest::newRow("the file's own") << QString() << "tvx1357.tif - tolvex"
                                        << "tvx1357.pdf"
                                        << "tvx1357.tif";
        QTest::newRow("the fax's name") << "fax00005.tif"
                                        << "fax00005.tif - tolvex"
                                        << "fax00005.pdf"
                                        << "fax00005.tif";
    }

    void documentsOwnName()
    {
        requireGhostscript();
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(QString, pdf);
        QFETCH(QString, copy);
        const QString made = makeFax(m_dir, QStringLiteral("named"), QStringLiteral("tiffg4"),
                                     QStringLiteral("204x98"), 1, A4);
        QVERIFY(!made.isEmpty());
        const QString path = m_dir.filePath(QStringLiteral("tvx1357.tif"));
        // QFile::copy does not replace an existing file, so the one left by the previous row has
        // to go first.
        QFile::remove(path);
        QVERIFY(QFile::copy(made, path));
        ViewerWindow w;
        QVERIFY(w.openFile(path, name));
        QCOMPARE(w.windowTitle(), title);
        QCOMPARE(w.suggestedPdfName(), pdf);
        QCOMPARE(w.suggestedCopyName(), copy);
    }

    // The window opens fitted to its final layout: choosing the fit again
    // changes nothing.
    void fitsAfterTheFinalLayout()
    {
        requireGhostscript();
        const QString path = makeFax(m_dir, QStringLiteral("fit"), QStringLiteral("tiffg4"),
                                     QStringLiteral("204x196"), 2, A4);
        QVERIFY(!path.isEmpty());
        ViewerWindow w;
        // As the program does: the file first, then the window is shown.
        QVERIFY(w.openFile(path));
        // Nothing has chosen a mode yet, so this is the one a new window starts with.
        QCOMPARE(w.zoomMode(), ViewerWindow::ZoomMode::FitWidth);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Handles the resizes and layout steps that showing the window has queued, so that the
        // zoom read next is the settled one.
        QCoreApplication::processEvents();
        const double shown = w.zoom();
        auto* fitWidth = w.findChild<QAction*>(QStringLiteral("actionFitWidth"));
        QVERIFY(fitWidth && fitWidth->isChecked());
        // Triggering the action works out the fit once more. A zoom left over from the size before
        // the window was shown would change here.
        fitWidth->trigger();
        QCOMPARE(w.zoom(), shown);
        // The page fills the area's width, less its margin and a scroll bar.
        auto* area = w.findChild<QScrollArea*>(QStringLiteral("pageArea"));
        QVERIFY(area);
        // maximumViewportSize is the viewport's size as if there were no scroll bars, so the bar's
        // width is taken off by hand and then the margin of 8. An area of 800 with a bar of 15
        // leaves 777 pixels for the page, and the 2 pixels allowed below cover rounding.
        const int room =
            area->maximumViewportSize().width() - area->verticalScrollBar()->sizeHint().width() - 8;
        QVERIFY2(std::abs(w.pageView()->width() - room) <= 2,
                 qPrintable(QStringLiteral("%1 of %2").arg(w.pageView()->width()).arg(room)));
    }

    // With no printer: a message that says so, not that "the output could
    // not be started".
    void printingWithoutAPrinter()
    {
        requireGhostscript();
        const QString path = makeFax(m_dir, QStringLiteral("noprinter"), QStringLiteral("tiffg4"),
                                     QStringLiteral("204x98"), 1, A4);
        QVERIFY(!path.isEmpty());
        ViewerWindow w;
        QVERIFY(w.openFile(path));
        // What Qt makes of a printer when the system has none: PDF output
        // to no file.
        QPrinter printer(QPrinter::HighResolution);
        printer.setPrinterName(QString());
        printer.setOutputFileName(QString());
        QString error;
        // With both names empty there is neither a printer nor a file to write to. printTo has to
        // refuse and give the reason through error.
        QVERIFY(!w.printTo(printer, Placement::TrueSize, &error));
        QCOMPARE(error, QStringLiteral("No printer is set up. Choose \"Print to File (PDF)\" in "
                                       "the print dialog, or set up a printer first."));
    }

    // The print dialog offers printing to a PDF file, chosen already when no
    // printer is set up.
    void printDialogOffersAFile()
    {
        requireGhostscript();
        const QString path = makeFax(m_dir, QStringLiteral("dialog"), QStringLiteral("tiffg4"),
                                     QStringLiteral("204x98"), 1, A4);
        QVERIFY(!path.isEmpty());
        ViewerWindow w;
        // The name is passed so that the dialog's proposed file can be told from one derived from
        // the path: fax00007.tif must become fax00007.pdf.
        QVERIFY(w.openFile(path, QStringLiteral("fax00007.tif")));
        w.show();
        // Stays false if the timer finds no print dialog, so the check after the action fails in
        // that case.
        bool seen = false;
        // The dialog runs its own event loop inside trigger(), which does not return until it is
        // closed. The timer is therefore started first and fires within that loop, where the
        // dialog can be examined.
        QTimer::singleShot(0, &w, [&] {
            auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            seen = true;
            QVERIFY(dialog->testOption(QAbstractPrintDialog::PrintToFile));
            // What the dialog starts with depends on the machine, so the PDF default is checked
            // only where no printer exists.
            if (QPrinterInfo::availablePrinterNames().isEmpty()) {
                QCOMPARE(dialog->printer()->outputFormat(), QPrinter::PdfFormat);
                QCOMPARE(QFileInfo(dialog->printer()->outputFileName()).fileName(),
                         QStringLiteral("fax00007.pdf"));
            }
            // Closes the dialog without printing, which lets trigger() return.
            dialog->reject();
        });
        w.findChild<QAction*>(QStringLiteral("actionPrint"))->trigger();
        QVERIFY(seen);
    }

    void printing_data()
    {
        // The placement travels as an int and is cast back where it is used.
        QTest::addColumn<int>("placement");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("sheets");
        // A range of 0 to 0 stands for no range at all, so the four pages of the fax give four
        // sheets.
        QTest::newRow("true size, all pages") << int(Placement::TrueSize) << 0 << 0 << 4;
        QTest::newRow("fitted, all pages") << int(Placement::Fit) << 0 << 0 << 4;
        // Both ends count: 3 - 2 + 1 = 2 sheets.
        QTest::newRow("fitted, pages 2 to 3") << int(Placement::Fit) << 2 << 3 << 2;
    }

    // One sheet per fax page, on the printer's paper.
    void printing()
    {
        requireGhostscript();
        QFETCH(int, placement);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, sheets);
        const QString path = makeFax(m_dir, QStringLiteral("print"), QStringLiteral("tiffg4"),
                                     QStringLiteral("204x98"), 4, LETTER);
        QVERIFY(!path.isEmpty());
        ViewerWindow w;
        QVERIFY(w.openFile(path));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString out =
            m_dir.filePath(QStringLiteral("printed%1.pdf").arg(QTest::currentDataTag()));
        printer.setOutputFileName(out);
        // The fax is on letter paper and the sheet is A4. Only because the two differ can true
        // size and fitted output be told apart below.
        printer.setPageSize(QPageSize(QPageSize::A4));
        // Printer pages count from 1, so 0 is free to mean that the row sets no range.
        if (from) {
            printer.setPrintRange(QPrinter::PageRange);
            printer.setFromTo(from, to);
        }
        QString error;
        QVERIFY2(w.printTo(printer, Placement(placement), &error), qPrintable(error));
        QPdfDocument document;
        QCOMPARE(document.load(out), QPdfDocument::Error::None);
        QCOMPARE(document.pageCount(), sheets);
        for (int i = 0; i < sheets; ++i)
            QVERIFY(sameSize(document.pagePointSize(i), A4));

        // The fax's frame, 36 pt inside its letter page, measured across the
        // middle of the A4 sheet: as wide as on the fax at true size, narrower
        // when the page is fitted to the sheet.
        const QImage sheet =
            document.render(0, QSize(1190, 1684)).convertToFormat(QImage::Format_Grayscale8);
        // The middle row crosses the frame's two upright sides and nothing else, because the text
        // stands well above the middle of the page.
        const uchar* row = sheet.constScanLine(sheet.height() / 2);
        int left = -1, right = -1;
        for (int x = 0; x < sheet.width(); ++x) {
            // The limit is close to white so that a thin line blurred to light grey by the
            // rendering is still found.
            if (row[x] < 230) {
                if (left < 0)
                    left = x;
                right = x;
            }
        }
        // No dark pixel at all leaves left at -1, and the width below would then mean nothing.
        QVERIFY(left >= 0);
        const double frame = (right - left) / 2.0; // points, at 144 per inch
        // 612 - 72 = 540 points.
        const double onTheFax = LETTER.width() - 72;
        // Fitting a letter page to A4 is limited by the width: 595 / 612 = 0.97 makes the frame at
        // most about 525 points, below the 530 asked for. At true size it has to stay within 3
        // points of 540.
        if (Placement(placement) == Placement::TrueSize)
            QVERIFY2(std::abs(frame - onTheFax) < 3, qPrintable(QString::number(frame)));
        else
            QVERIFY2(frame < onTheFax - 10, qPrintable(QString::number(frame)));
    }

    // Pages, zoom and rotation from the keyboard and the wheel.
    void navigation()
    {
        requireGhostscript();
        const QString path = makeFax(m_dir, QStringLiteral("nav"), QStringLiteral("tiffg4"),
                                     QStringLiteral("204x196"), 5, A4);
        QVERIFY(!path.isEmpty());
        ViewerWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        // Key presses reach the window's shortcuts only while it is active.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QVERIFY(w.openFile(path));
        w.setZoomMode(ViewerWindow::ZoomMode::FitPage);

        QTest::keyClick(&w, Qt::Key_PageDown);
        QCOMPARE(w.currentPage(), 1);
        QTest::keyClick(&w, Qt::Key_End);
        // Pages count from 0, so the last of five is 4. Another step forward has to stay there, as
        // a step back does on page 0.
        QCOMPARE(w.currentPage(), 4);
        QTest::keyClick(&w, Qt::Key_PageDown);
        QCOMPARE(w.currentPage(), 4);
        QTest::keyClick(&w, Qt::Key_Home);
        QCOMPARE(w.currentPage(), 0);
        QTest::keyClick(&w, Qt::Key_PageUp);
        QCOMPARE(w.currentPage(), 0);

        // Choosing a thumbnail shows its page.
        auto* thumbnails = w.findChild<QListWidget*>(QStringLiteral("thumbnails"));
        thumbnails->setCurrentRow(3);
        QCOMPARE(w.currentPage(), 3);
        // The link works in both directions: a row chosen in the list turns the page, and a page
        // turned by key moves the row.
        QTest::keyClick(&w, Qt::Key_Home);
        QCOMPARE(thumbnails->currentRow(), 0);

        const double fitted = w.zoom();
        QTest::keyClick(&w, Qt::Key_Plus, Qt::ControlModifier);
        // Zooming by hand leaves the fit mode, so the zoom no longer follows the window's size.
        QCOMPARE(w.zoomMode(), ViewerWindow::ZoomMode::Free);
        QVERIFY(qFuzzyCompare(w.zoom(), fitted * 1.25));
        QTest::keyClick(&w, Qt::Key_Minus, Qt::ControlModifier);
        QTest::keyClick(&w, Qt::Key_Minus, Qt::ControlModifier);
        // One step in and two out: fitted * 1.25 / 1.25 / 1.25. The comparison is fuzzy because
        // these are floating-point products.
        QVERIFY(qFuzzyCompare(w.zoom(), fitted / 1.25));

        const QSize upright = w.pageView()->size();
        QTest::keyClick(&w, Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(w.rotation(), 90);
        // A quarter turn swaps width and height, so the upright size is compared with its sides
        // exchanged.
        QVERIFY(sameShape(w.pageView()->size(), upright.transposed()));
        for (int i = 0; i < 3; ++i)
            w.rotate();
        // The shortcut and three more turns make 360 degrees, which has to come back as 0.
        QCOMPARE(w.rotation(), 0);

        // The largest zoom keeps the page's size on screen, however coarse
        // the rendering behind it has to be.
        w.setZoom(8.0);
        QCOMPARE(w.zoom(), 8.0);
        // Taking the zoom of 8 out again gives the paper's size. At 96 dots per inch the view is
        // about 6347 pixels wide, and 6347 / 96 * 72 / 8 is 595 points.
        QVERIFY(sameSize(QSizeF(w.pageView()->size()) / w.logicalDpiX() * 72 / 8, A4));

        // The whole page fits: the wheel turns pages; with Ctrl it zooms.
        w.setZoomMode(ViewerWindow::ZoomMode::FitPage);
        // The events go to the page view's parent, the scroll area's viewport, where the wheel is
        // handled.
        QWidget* viewport = w.pageView()->parentWidget();
        auto wheel = [viewport](int delta, Qt::KeyboardModifiers modifiers) {
            // An angle of 120 is one notch of an ordinary wheel, and a negative one turns it
            // towards the user. The pixel delta stays empty, as with a mouse.
            QWheelEvent event(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(),
                              QPoint(0, delta), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
            // sendEvent returns after the event was handled, so its effect can be checked on the
            // next line.
            QCoreApplication::sendEvent(viewport, &event);
        };
        wheel(-120, Qt::NoModifier);
        QCOMPARE(w.currentPage(), 1);
        wheel(120, Qt::NoModifier);
        QCOMPARE(w.currentPage(), 0);
        const double before = w.zoom();
        wheel(120, Qt::ControlModifier);
        QVERIFY(qFuzzyCompare(w.zoom(), before * 1.25));
        // With Ctrl the same notch must not turn the page as well.
        QCOMPARE(w.currentPage(), 0);
    }

    void postScript_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("withGhostscript");
        QTest::addColumn<int>("pages");
        QTest::addColumn<QString>("message");
        QTest::newRow("three pages") << postScriptPages(3, A4) << true << 3 << QString();
        // The procedure x is run right after its definition and divides by zero, so Ghostscript
        // stops with an error before the page is finished.
        QTest::newRow("broken") << QByteArray("%!PS-Adobe-3.0\n/x { 1 0 div } def x\nshowpage\n")
                                << true << 0 << QStringLiteral("Ghostscript can read");
        QTest::newRow("Ghostscript missing")
            << postScriptPages(1, A4) << false << 0 << QStringLiteral("needs Ghostscript (gs)");
    }

    // PostScript is read by Ghostscript without blocking the window; what goes
    // wrong is said in the window.
    void postScript()
    {
        requireGhostscript();
        QFETCH(QByteArray, content);
        QFETCH(bool, withGhostscript);
        QFETCH(int, pages);
        QFETCH(QString, message);
        const QString path =
            m_dir.filePath(QStringLiteral("doc %1.ps").arg(QTest::currentDataTag()));
        QVERIFY(writeFile(path, content));
        // PATH belongs to the whole process. It is kept here and put back before the first check
        // that could end the test, or the tests after it would not find Ghostscript.
        const QByteArray oldPath = qgetenv("PATH");
        if (!withGhostscript)
            qputenv("PATH", m_dir.path().toLocal8Bit());
        ViewerWindow w;
        QSignalSpy opened(&w, &ViewerWindow::opened);
        QSignalSpy failed(&w, &ViewerWindow::failed);
        // Opening only starts the work and succeeds even where gs is missing. That failure, too,
        // is reported through the failed signal.
        const bool started = w.openFile(path);
        qputenv("PATH", oldPath);
        QVERIFY(started);
        // Waits for either outcome, so that a failure ends the wait at once and its message can be
        // checked.
        QVERIFY(QTest::qWaitFor([&] { return opened.size() + failed.size() > 0; }, 60000));
        if (pages) {
            QCOMPARE(failed.size(), 0);
            QCOMPARE(w.pageCount(), pages);
            QCOMPARE(w.messageText(), QString());
            w.setZoomMode(ViewerWindow::ZoomMode::FitPage);
            QVERIFY(sameShape(w.pageView()->size(), A4));
            // The page arrives from its reader with what is drawn on it.
            QVERIFY(QTest::qWaitFor([&] { return w.pageShown(); }, 20000));
            // A page of the right shape could still be blank, so its pixels are searched for ink
            // as well.
            QVERIFY(hasInk(w.pageView()->image()));
            QVERIFY(waitForThumbnails(w));
            const QString pdf = m_dir.filePath(QStringLiteral("from ps.pdf"));
            QString error;
            QVERIFY2(w.saveAsPdf(pdf, &error), qPrintable(error));
            QPdfDocument document;
            QCOMPARE(document.load(pdf), QPdfDocument::Error::None);
            QCOMPARE(document.pageCount(), pages);
        } else {
            QCOMPARE(opened.size(), 0);
            QVERIFY2(w.messageText().contains(message), qPrintable(w.messageText()));
            QCOMPARE(w.pageCount(), 0);
        }
    }

    void brokenFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("opens"); // with the pages that can be read
        QTest::addColumn<QString>("message");

        QTemporaryDir dir;
        // The fax is read into memory at once, so its temporary folder may disappear when this
        // method ends.
        const QString good = makeFax(dir, QStringLiteral("good"), QStringLiteral("tiffg3"),
                                     QStringLiteral("204x196"), 3, A4);
        const QByteArray fax = readFile(good);

        QTest::newRow("empty file") << QByteArray() << false << QStringLiteral("neither a fax");
        QTest::newRow("wrong magic")
            << QByteArray("GIF89a not a fax at all") << false << QStringLiteral("neither a fax");
        QTest::newRow("TIFF magic, nothing else")
            << QByteArray("II*\0", 4) << false << QStringLiteral("not a readable TIFF");
        // The offset is stored low byte first and reads 65535, in a file of 8 bytes.
        QTest::newRow("directory points past the end")
            << QByteArray("II*\0\xff\xff\x00\x00", 8) << false
            << QStringLiteral("not a readable TIFF");
        // Without Ghostscript there is no fax to cut, and the two truncated rows are left out.
        if (!fax.isEmpty()) {
            QTest::newRow("truncated in the first page")
                << fax.left(fax.size() / 6) << true << QStringLiteral("Page 1 is damaged");
            // Half of a three-page file ends in about the middle of the second page, so the first
            // can still be shown.
            QTest::newRow("truncated after the first page")
                << fax.left(fax.size() / 2) << true << QStringLiteral("damaged");
        }
        QTest::newRow("page of 100000 x 100000 pixels")
            << tiffWith(faxEntries(100000, 100000, 16), QByteArray(16, '\0')) << false
            << QStringLiteral("100000 × 100000");
        // 65536 x 65536 is 2 to the power of 32, which becomes 0 in 32-bit arithmetic. The size
        // check must not be fooled by that: even at one bit per pixel the page would take 512 MiB.
        QTest::newRow("page of 65536 x 65536 pixels")
            << tiffWith(faxEntries(65536, 65536, 16), QByteArray(16, '\0')) << false
            << QStringLiteral("more than a fax page can have");
        // The strip claims 2147483632 bytes, just under 2 GiB, where 64 follow. The page's size is
        // acceptable, so the file opens and the damage appears when the page is decoded.
        QTest::newRow("endless strip")
            << tiffWith(faxEntries(1728, 40000, 0x7ffffff0), QByteArray(64, '\x55')) << true
            << QStringLiteral("Page 1 is damaged");
        QTest::newRow("no size") << tiffWith(faxEntries(0, 0, 16), QByteArray(16, '\0')) << false
                                 << QStringLiteral("not a readable TIFF");
        QTest::newRow("PDF header, nothing else")
            << QByteArray("%PDF-1.7\n%%EOF\n") << false << QStringLiteral("cannot be shown");
        // The next directory is at 8, where this one starts, so reading must notice that it has
        // been there before.
        QTest::newRow("directory chain in a loop")
            << tiffWith(faxEntries(1728, 100, 8), QByteArray(8, '\0'), 8) << true
            << QStringLiteral("Page 1 is damaged");
        // Outside documents that pass a limit of their reader: FILE stands
        // for the file's path.
        QTest::newRow("PDF page tree that contains itself")
            << selfContainingPageTree() << false
            << QStringLiteral("Reading FILE was stopped: it needed more than 3 seconds of "
                              "processor time.");
        // Opening succeeds here because the memory limit is passed only when the page's content is
        // read.
        QTest::newRow("PDF content stream of 64 MiB")
            << hugeContentStream() << true
            << QStringLiteral("Reading FILE was stopped: it needed more than 256 MiB of memory.");
        // The row ends at the limit on processor time and not at the wall time, since the loop
        // keeps the processor busy.
        QTest::newRow("PostScript that loops for ever")
            << QByteArray("%!PS\n{ } loop\n") << false
            << QStringLiteral("Reading FILE was stopped: it needed more than 3 seconds of "
                              "processor time.");
        QTest::newRow("PostScript that takes all memory")
            << memoryHungryPostScript << false
            << QStringLiteral("Reading FILE was stopped: it needed more than 256 MiB of memory.");
    }

    // A message, no crash, and memory bounded by one page, whatever the file
    // claims; the window keeps handling events meanwhile, and what a child
    // process reads ends within its limits.
    void brokenFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, opens);
        QFETCH(QString, message);
        if (content.startsWith("%!"))
            requireGhostscript();
        // Each row uses this name, PDF and PostScript included, so the kind has to be found from
        // the content and not from the ending.
        const QString path = m_dir.filePath(QStringLiteral("broken.tif"));
        QVERIFY(writeFile(path, content));
        message.replace(QLatin1String("FILE"), path);

        resetPeak();
        // Taken before the window exists, so that the growth measured at the end includes the
        // window and what it loads.
        const qint64 base = statusKb("VmRSS:");
        ViewerWindow w;
        // Set before opening, so that the reader is already started under the small limits.
        w.setDocumentLimits(testLimits, testLimits);
        w.show();
        QSignalSpy opened(&w, &ViewerWindow::opened);
        QSignalSpy failed(&w, &ViewerWindow::failed);
        const Liveness liveness;
        w.openFile(path);
        // Each reader request (the opening, a page) ends within the wall limit.
        const int wallMs = testLimits.wallSeconds * 1000 + 5000;
        QVERIFY(QTest::qWaitFor([&] { return opened.size() + failed.size() > 0; }, wallMs));
        const int pages = w.pageCount();
        QCOMPARE(pages > 0, opens);
        // Messages come from two places: the window's own text when the document as a whole fails,
        // and the status bar when a page does. They are collected and searched together, so a row
        // need not say where its message appears.
        QStringList said{w.messageText()};
        for (int page = 0; page < pages; ++page) {
            w.goToPage(page);
            QVERIFY(QTest::qWaitFor([&] { return w.pageShown(); }, wallMs));
            said << w.statusBar()->currentMessage();
        }
        if (pages)
            waitForThumbnails(w);
        const QString text = said.join(QLatin1Char('\n'));
        QVERIFY2(text.contains(message), qPrintable(text));
        // Peak less starting size, for this process alone; what a child process uses is held by
        // its own limits. The bound is 96 MiB.
        const qint64 grown = statusKb("VmHWM:") - base;
        QVERIFY2(grown < 96 * 1024, qPrintable(QStringLiteral("%1 kB more").arg(grown)));
        // Faxes are decoded on the window's thread, bounded by their own
        // limits; documents read by child processes never hold it up.
        if (detectKind(path) != DocumentKind::Tiff)
            QVERIFY2(
                liveness.longestGapMs() < 1000,
                qPrintable(QStringLiteral("%1 ms without events").arg(liveness.longestGapMs())));
    }

    void nonRegularFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << QStringLiteral("fifo");
        QTest::newRow("character device") << QStringLiteral("/dev/zero");
        QTest::newRow("folder") << QStringLiteral("folder");
    }

    // Only regular files are read: a FIFO without a writer would block any
    // reader, a device would never end.
    void nonRegularFiles()
    {
        // For the device the kind is the path itself. The other two kinds are created in the
        // test's folder, with an ending that looks like a document.
        QFETCH(QString, kind);
        QString path = kind;
        if (kind == u"fifo") {
            path = m_dir.filePath(QStringLiteral("pipe.pdf"));
            QFile::remove(path);
            // mkfifo takes the name in the file system's encoding and fails if the path exists,
            // which is why a leftover is removed first.
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == u"folder") {
            path = m_dir.filePath(QStringLiteral("folder.pdf"));
            QVERIFY(QDir().mkpath(path));
        }
        ViewerWindow w;
        const Liveness liveness;
        // The refusal comes from the call itself, without a signal to wait for, so the message can
        // be read at once.
        QVERIFY(!w.openFile(path));
        QCOMPARE(w.messageText(),
                 QStringLiteral("%1 cannot be opened: it is not a regular file.").arg(path));
        QCOMPARE(w.pageCount(), 0);
        // No events are handled in this test, so the gap is simply the time since liveness was
        // made. It shows that openFile did not stay waiting for data.
        QVERIFY(liveness.longestGapMs() < 1000);
    }
};

QTEST_MAIN(TestViewer)
#include "test_viewer.moc"
