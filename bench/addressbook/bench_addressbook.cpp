// Opening the address book dialog on a full phone book (65001 entries): the
// book is read and listed, the dialog shown and painted once.

#include "addressbook/frmAddressBook.h"
#include "app/forms.h"
#include "shared/phonebookdata.h"
#include "support/fakes.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeView>
#include <benchmark/benchmark.h>
#include <cstdlib>

using namespace tolvex;

namespace {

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
    for (auto _ : st) {
        // A fresh dialog each time, so that every round runs the loading steps.
        t.ui.modalHandlers.push_back([&rows](QDialog& d) {
            QCoreApplication::processEvents();
            rows = d.findChild<QTreeView*>(QStringLiteral("AddressList"))->model()->rowCount();
        });
        forms.addressBook().Open();
        st.PauseTiming();
        if (rows != MAX_ADDRESS_ENTRIES)
            std::abort();
        delete &forms.addressBook();
        t.state.addressBook.addressEntryCount = 0;
        st.ResumeTiming();
    }
    st.counters["entries"] = rows;
}
BENCHMARK(BM_OpenFullBook)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
