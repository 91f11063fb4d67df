// SPDX-License-Identifier: GPL-3.0-or-later
// The text index: one fine A4 fax page read by the OCR child on one core,
// the share of the fixture's words it reads correctly (normal and fine), and
// a search per keystroke over 100,000 indexed pages with the index's size
// per page.
//
// Counters: words_correct is the share of the faxed words found, in order,
// in the recognised text; bytes_per_page the index file's size per page.

#include "support/faxfixtures.h"
#include "textindex/recognizer.h"
#include "textindex/textindex.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace tolvex;
using tolvex::test::FaxResolution;

namespace {

// A business letter filling an A4 page.
// (The big index's pages hold 250 words each, with their boxes.)
QStringList letter()
{
    const QStringList lines = {
        QStringLiteral("Hardware Limited, 12 Station Road, Leeds"),
        QStringLiteral("INVOICE 4711 dated 14 March"),
        QStringLiteral("Customer number 88-2031, order 5520"),
        QStringLiteral("Dear Sir or Madam,"),
        QStringLiteral("we thank you for your order and invoice the following goods:"),
        QStringLiteral("120 boxes of screws, stainless steel, 4 x 40 mm"),
        QStringLiteral("35 hinges, brass, with mounting plates"),
        QStringLiteral("8 door handles, model Berlin, satin finish"),
        QStringLiteral("Delivery to the warehouse in Bradford by our own van."),
        QStringLiteral("The total amount of 1234.50 EUR is due within thirty days."),
        QStringLiteral("Please quote the invoice number with your payment."),
        QStringLiteral("Our bank: Northern Bank, account 20418877, sort code 40-11-62."),
        QStringLiteral("Goods remain our property until paid in full."),
        QStringLiteral("Questions about this invoice go to accounts@example.com."),
        QStringLiteral("With kind regards,"),
        QStringLiteral("Margaret Holloway, Accounts Department"),
    };
    QStringList page;
    while (page.size() < 34)
        page << lines;
    return page.mid(0, 34);
}

QStringList words(const QString& text)
{
    static const QRegularExpression nonWord(QStringLiteral("[^\\p{L}\\p{N}]+"));
    return text.toLower().split(nonWord, Qt::SkipEmptyParts);
}

// Words of expected found in order in got (a longest common subsequence),
// as a share of expected.
double wordsCorrect(const QStringList& expected, const QStringList& got)
{
    std::vector<int> previous(size_t(got.size()) + 1, 0);
    std::vector<int> current(previous.size(), 0);
    for (const QString& e : expected) {
        for (qsizetype j = 0; j < got.size(); ++j)
            current[size_t(j) + 1] = e == got[j]
                                         ? previous[size_t(j)] + 1
                                         : std::max(previous[size_t(j) + 1], current[size_t(j)]);
        std::swap(previous, current);
    }
    return expected.isEmpty() ? 0 : double(previous.back()) / double(expected.size());
}

struct FaxFixture
{
    QTemporaryDir dir;
    QString normal, fine;
    FaxFixture()
    {
        QString error;
        normal = dir.filePath(QStringLiteral("normal.tif"));
        fine = dir.filePath(QStringLiteral("fine.tif"));
        if (!test::makeTextFax(normal, letter(), FaxResolution::Normal, &error) ||
            !test::makeTextFax(fine, letter(), FaxResolution::Fine, &error))
            qFatal("%s", qPrintable(error));
    }
};

FaxFixture& faxes()
{
    static FaxFixture fixture;
    return fixture;
}

void recognise(benchmark::State& state)
{
    const QString file = state.range(0) ? faxes().fine : faxes().normal;
    const QStringList languages{QStringLiteral("eng")};
    QList<RecognisedPage> pages;
    QString error;
    for (auto _ : state) {
        if (!Recognizer::recognise(Recognizer::defaultProgram(), file, languages, &pages, &error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
    }
    QString text;
    for (const RecognisedPage& page : pages)
        text += page.text;
    state.counters["words_correct"] =
        wordsCorrect(words(letter().join(QLatin1Char(' '))), words(text));
}

// 100,000 pages of made-up business text in 10,000 faxes, on a RAM folder
// when there is one (building is not what is measured).
struct BigIndex
{
    QTemporaryDir dir{QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                          ? QStringLiteral("/dev/shm/tvxbench-XXXXXX")
                          : QDir::tempPath() + QStringLiteral("/tvxbench-XXXXXX")};
    TextIndex index;
    qint64 bytesPerPage = 0;
    static constexpr int faxCount = 10000;
    static constexpr int pagesPerFax = 10;

    BigIndex()
    {
        const QString path = dir.filePath(QStringLiteral("big.sqlite"));
        if (!index.open(path))
            qFatal("%s", qPrintable(index.errorString()));
        QStringList vocabulary;
        for (const QString& w : words(letter().join(QLatin1Char(' '))))
            if (!vocabulary.contains(w))
                vocabulary << w;
        for (int n = 0; n < 3000; ++n)
            vocabulary << QStringLiteral("w%1x").arg(n * 7919 % 100000, 5, 36, QLatin1Char('q'));
        QRandomGenerator random(42);
        for (int fax = 0; fax < faxCount; ++fax) {
            QList<RecognisedPage> pages;
            for (int page = 0; page < pagesPerFax; ++page) {
                QStringList text;
                QList<RecognisedWord> boxes;
                for (int w = 0; w < 250; ++w) {
                    text << vocabulary[random.bounded(int(vocabulary.size()))];
                    // Where Tesseract would put it: 10 words a line, 25 lines.
                    boxes.append({QRectF(0.12 + (w % 10) * 0.075, 0.1 + (w / 10) * 0.03,
                                         0.061234567, 0.0121212),
                                  text.last()});
                }
                text << QStringLiteral("ref%1p%2").arg(fax).arg(page);
                pages.append({text.join(QLatin1Char(' ')), boxes});
            }
            if (!index.store(
                    {QStringLiteral("fax%1.tif").arg(fax, 6, 10, QLatin1Char('0')), fax, fax},
                    pages))
                qFatal("%s", qPrintable(index.errorString()));
        }
        index.close();
        qint64 bytes = 0;
        for (const char* suffix : {"", "-wal"})
            bytes += QFileInfo(path + QLatin1String(suffix)).size();
        bytesPerPage = bytes / (qint64(faxCount) * pagesPerFax);
        if (!index.open(path))
            qFatal("%s", qPrintable(index.errorString()));
    }
};

BigIndex& bigIndex()
{
    static BigIndex index;
    return index;
}

// What the user types, one keystroke at a time; each step is one search.
const char* const typed[] = {"ref12", "invoice 47", "\"thirty days\"", "w00", "zzzz"};

void searchPerKeystroke(benchmark::State& state)
{
    BigIndex& big = bigIndex();
    const QString text = QString::fromLatin1(typed[state.range(0)]);
    qsizetype hits = 0;
    for (auto _ : state) {
        for (qsizetype n = 1; n <= text.size(); ++n)
            hits = big.index.search(text.left(n)).size();
    }
    state.counters["keystrokes"] = double(text.size());
    state.counters["ms_per_keystroke"] =
        benchmark::Counter(double(text.size()) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["hits"] = double(hits);
    state.counters["bytes_per_page"] = double(big.bytesPerPage);
    state.SetLabel(text.toStdString());
}

// Opening the index checks it; this runs when the Inbox is first listed.
void openIndex(benchmark::State& state)
{
    BigIndex& big = bigIndex();
    const QString path = big.dir.filePath(QStringLiteral("big.sqlite"));
    for (auto _ : state) {
        big.index.close();
        if (!big.index.open(path)) {
            state.SkipWithError(qPrintable(big.index.errorString()));
            return;
        }
    }
}

} // namespace

BENCHMARK(openIndex)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(recognise)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(searchPerKeystroke)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
