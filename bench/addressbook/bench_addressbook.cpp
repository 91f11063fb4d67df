// SPDX-License-Identifier: GPL-3.0-or-later
// Opening the address book dialog on a full phone book (65001 entries): the
// book is read and listed, the dialog shown and painted once, by turns with
// its yardstick, the file read and split at every "|". Reading a
// large contact file (a 63 MB vCard, a CSV of the same size), as the import
// does off the window's thread.

#include "addressbook/frmAddressBook.h"
#include "app/forms.h"
#include "phonebook/phonebookexchange.h"
#include "shared/median.h"
#include "shared/phonebookdata.h"
#include "support/fakes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeView>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <vector>

using namespace tolvex;

namespace {

// Each round times the plain read and split first, then the dialog on the same file, so both
// medians come from the same run and conditions. The book is written once, ahead of the loop, and
// is in neither figure.
void BM_OpenFullBook(benchmark::State& st)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.phb"));
    bench::writeBook(path, MAX_ADDRESS_ENTRIES);
    test::TestState t;
    t.state.settings.addressBookDefs[0] = AddressBookDef{QStringLiteral("Full"), 0, path};
    t.state.settings.addressBookDefCount = 1;
    Forms forms(t.state);
    int rows = 0;
    std::vector<double> ours, theirs;
    for (auto _ : st) {
        QElapsedTimer timer;
        timer.start();
        // The expected field count is entries times fields per entry; any other total ends the
        // run, since a yardstick that split the file differently would make the ratio meaningless.
        if (bench::readAndSplit(path, size_t(MAX_ADDRESS_ENTRIES) * ADDRESS_FIELDS) !=
            size_t(MAX_ADDRESS_ENTRIES) * ADDRESS_FIELDS)
            std::abort();
        theirs.push_back(double(timer.nsecsElapsed()) / 1e6);
        // A fresh dialog each time, so that every round runs the loading steps.
        t.ui.modalHandlers.push_back([&rows](QDialog& d) {
            // Handles the pending show and paint events while Open() is still running, so their
            // cost falls inside the timed span.
            QCoreApplication::processEvents();
            rows = d.findChild<QTreeView*>(QStringLiteral("AddressList"))->model()->rowCount();
        });
        timer.restart();
        forms.addressBook().Open();
        ours.push_back(double(timer.nsecsElapsed()) / 1e6);
        // The library expects seconds while the vectors hold milliseconds: 250 ms is passed as
        // 0.25.
        st.SetIterationTime(ours.back() / 1000);
        if (rows != MAX_ADDRESS_ENTRIES)
            std::abort();
        delete &forms.addressBook();
        // The state outlives the dialog, so its entry count is cleared by hand before the next
        // round.
        t.state.addressBook.addressEntryCount = 0;
    }
    st.counters["entries"] = rows;
    st.counters["open_ms"] = bench::median(ours);
    st.counters["read_split_ms"] = bench::median(theirs);
    st.counters["ratio"] = bench::median(ours) / bench::median(theirs); // goal <= 2
}
// With manual time only the dialog's share is reported as the iteration time; the yardstick shows
// up in the counters alone.
BENCHMARK(BM_OpenFullBook)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

QByteArray largeContacts(bool vcard)
{
    QByteArray out;
    const qsizetype size = 63 * 1024 * 1024;
    // The loop checks the size before it appends, so the last record may run past it; the spare
    // 1024 bytes hold that record without a reallocation.
    out.reserve(size + 1024);
    if (!vcard)
        out += "Name,Company,Fax,Phone,City,Notes\r\n";
    for (int i = 0; out.size() < size; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Both formats carry a comma inside the note, escaped by a backslash in the vCard and
        // quoted in the CSV, so a CSV row still has six fields to match its header.
        if (vcard)
            out += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Person " + n + "\r\nN:Person;" + n +
                   ";;;\r\nORG:Company " + n + "\r\nTEL;TYPE=fax:+49 30 " + n +
                   "\r\nTEL;TYPE=voice:+49 30 9" + n +
                   "\r\nNOTE:a note\\, with text\r\nEND:VCARD\r\n";
        else
            out += "Person " + n + ",Company " + n + ",+49 30 " + n + ",+49 30 9" + n +
                   ",Berlin,\"a note, with text\"\r\n";
    }
    return out;
}

void BM_ImportLargeFile(benchmark::State& st)
{
    const bool vcard = st.range(0) == 1;
    QTemporaryDir dir;
    const QString path =
        dir.filePath(vcard ? QStringLiteral("large.vcf") : QStringLiteral("large.csv"));
    {
        // The inner scope closes the file, and so flushes it, before the import reads it.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(largeContacts(vcard)) < 0)
            std::abort();
    }
    size_t entries = 0;
    for (auto _ : st) {
        const ContactFileImport read = importContactFile(path);
        entries = read.result.entries.size();
        if (read.result.refused || entries == 0)
            std::abort();
    }
    st.counters["entries"] = double(entries);
}
// Argument 0 runs the CSV, 1 the vCard. Real time includes waiting for the disk, which CPU time
// would leave out.
BENCHMARK(BM_ImportLargeFile)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform when the application object is built, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
