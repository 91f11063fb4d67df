// SPDX-License-Identifier: GPL-3.0-or-later
#include "addressbook/frmAddressBook.h"

#include "addressbook/frmAddressDetail.h"
#include "app/appstate.h"
#include "app/forms.h"
#include "common/twips.h"
#include "phonebook/phonebookexchange.h"
#include "sendfax/joboptions.h"

#include <QAbstractTableModel>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QThread>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace tolvex {

namespace {

// Default for chooseImportFile. A cancelled dialog gives an empty path, which CmdImport_Click
// takes as a reason to do nothing. The texts go through frmAddressBook::tr so that they are looked
// up in the dialog's translation context.
QString importFileDialog(QWidget& parent)
{
    return QFileDialog::getOpenFileName(
        &parent, frmAddressBook::tr("Import addresses"), QString(),
        frmAddressBook::tr("Contacts (*.csv *.vcf *.vcard);;All files (*)"));
}

QString exportFileDialog(QWidget& parent)
{
    // Receives the filter the user had chosen; it is needed below when the typed name has no
    // suffix.
    QString filter;
    QString path = QFileDialog::getSaveFileName(
        &parent, frmAddressBook::tr("Export addresses"), QString(),
        frmAddressBook::tr("CSV files (*.csv);;vCard files (*.vcf)"), &filter);
    // CmdExport_Click passes on nothing but the path to settle the format, so the chosen filter
    // has to end up in the name. With the vCard filter "friends" becomes "friends.vcf", with the
    // other one "friends.csv"; "friends.txt" keeps the suffix that was typed.
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path +=
            filter.contains(QLatin1String("vcf")) ? QStringLiteral(".vcf") : QStringLiteral(".csv");
    return path;
}

} // namespace

// Rows straight from the held entries, so that a book of 65001 entries lists
// without building an item per row. The row count is taken at each relist:
// rows appear and vanish only when the dialog lists again.
class AddressListModel final : public QAbstractTableModel
{
public:
    // Keeps a reference, not a copy, so the book must outlive the model. The model sees changes to
    // the entries at once, but a changed number of entries only through relist().
    AddressListModel(const AddressBook& book, QObject* parent)
        : QAbstractTableModel(parent), m_book(book)
    {
    }

    void relist(int rows)
    {
        // A reset makes the view drop its selection and current row, so selected indices must be
        // collected before the entries are listed again.
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A valid parent is a row of this flat table and has no children; only the invisible root
        // has rows.
        return parent.isValid() ? 0 : m_rows;
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : 2;
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const int row = index.row();
        // Both limits are needed. While CmdAddressDelete_Click removes entries, the book is
        // already shorter than m_rows: with 5 rows listed and 2 entries gone, rows 3 and 4 give an
        // empty value instead of reaching past the held entries.
        if (!index.isValid() || row >= m_rows || row >= m_book.addressEntryCount)
            return {};
        // The column serves directly as the field number of the entry: 0 is the name, 1 the fax
        // number. Reordering the columns would need a mapping here.
        if (role == Qt::DisplayRole)
            return m_book.text(row, index.column());
        // Row 12 gives "A12"; entryOf() drops the first character and turns the rest back into the
        // index.
        if (role == frmAddressBook::KeyRole)
            return QString(QLatin1Char('A') + QString::number(row));
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return section == 0 ? frmAddressBook::tr("Name") : frmAddressBook::tr("Faxnumber");
    }

private:
    const AddressBook& m_book;
    int m_rows = 0;
};

// Builds and connects the widgets only. No book is read and the box stays empty until Open() is
// called. Both file choosers start out as the real dialogs and can be replaced afterwards.
frmAddressBook::frmAddressBook(AppState& state, Forms& forms, QWidget* parent)
    : QDialog(parent), chooseImportFile(importFileDialog), chooseExportFile(exportFileDialog),
      m_state(state), m_forms(forms)
{
    setObjectName(QStringLiteral("frmAddressBook"));
    setWindowTitle(tr("Address book"));
    resize(twipsToPixels(6600), twipsToPixels(5400));

    m_bookBox = new QComboBox(this);
    m_bookBox->setObjectName(QStringLiteral("AddressBook"));
    // Selection-only: a typed name would leave no book to save to.
    m_bookBox->setEditable(false);
    auto* bookLabel = new QLabel(tr("Select address &book:"), this);
    bookLabel->setBuddy(m_bookBox);

    m_model = new AddressListModel(m_state.addressBook, this);
    m_list = new QTreeView(this);
    m_list->setObjectName(QStringLiteral("AddressList"));
    m_list->setModel(m_model);
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    // Lets the view measure one row and use its height for all, instead of asking the model about
    // each row of a large book.
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    // Several rows may be picked for one send (or deleted); Edit takes the current one.
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->header()->setSectionResizeMode(QHeaderView::Interactive);
    m_list->header()->resizeSection(0, twipsToPixels(2400));
    auto* listLabel = new QLabel(tr("&Addresses:"), this);
    listLabel->setBuddy(m_list);

    auto* cmdNew = new QPushButton(tr("&New"), this);
    cmdNew->setObjectName(QStringLiteral("CmdAddressNew"));
    auto* cmdEdit = new QPushButton(tr("&Edit"), this);
    cmdEdit->setObjectName(QStringLiteral("CmdAddressEdit"));
    auto* cmdDelete = new QPushButton(tr("&Delete"), this);
    cmdDelete->setObjectName(QStringLiteral("CmdAddressDelete"));
    auto* cmdOk = new QPushButton(tr("&Select"), this);
    cmdOk->setObjectName(QStringLiteral("CmdOk"));
    cmdOk->setDefault(true);
    auto* cmdCancel = new QPushButton(tr("&Cancel"), this);
    // setImporting() finds this button by its object name to leave it enabled, so the two must be
    // renamed together.
    cmdCancel->setObjectName(QStringLiteral("CmdCancel"));

    auto* cmdImport = new QPushButton(tr("&Import..."), this);
    cmdImport->setObjectName(QStringLiteral("CmdImport"));
    auto* cmdExport = new QPushButton(tr("E&xport..."), this);
    cmdExport->setObjectName(QStringLiteral("CmdExport"));

    auto* entryButtons = new QVBoxLayout;
    entryButtons->addWidget(cmdNew);
    entryButtons->addWidget(cmdEdit);
    entryButtons->addWidget(cmdDelete);
    entryButtons->addStretch();
    entryButtons->addWidget(cmdImport);
    entryButtons->addWidget(cmdExport);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(cmdOk);
    bottom->addWidget(cmdCancel);
    bottom->addStretch();

    auto* grid = new QGridLayout(this);
    grid->addWidget(bookLabel, 0, 0, 1, 2);
    grid->addWidget(m_bookBox, 1, 0);
    grid->addWidget(listLabel, 2, 0, 1, 2);
    grid->addWidget(m_list, 3, 0);
    grid->addLayout(entryButtons, 3, 1);
    grid->addLayout(bottom, 4, 0, 1, 2);
    grid->setRowStretch(3, 1);

    // activated is sent only when the user picks an item, not when code fills the box or sets its
    // index. With currentIndexChanged, refilling the box in refreshBookBox() would load books and
    // could replace the held one. Picking the same book again reads its file anew.
    connect(m_bookBox, &QComboBox::activated, this, &frmAddressBook::AddressBook_Click);
    connect(cmdNew, &QPushButton::clicked, this, &frmAddressBook::CmdAddressNew_Click);
    connect(cmdEdit, &QPushButton::clicked, this, &frmAddressBook::CmdAddressEdit_Click);
    connect(cmdDelete, &QPushButton::clicked, this, &frmAddressBook::CmdAddressDelete_Click);
    connect(cmdImport, &QPushButton::clicked, this, &frmAddressBook::CmdImport_Click);
    connect(cmdExport, &QPushButton::clicked, this, &frmAddressBook::CmdExport_Click);
    connect(cmdOk, &QPushButton::clicked, this, &frmAddressBook::CmdOk_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmAddressBook::CmdCancel_Click);
}

frmAddressBook::~frmAddressBook() = default;

void frmAddressBook::Open()
{
    // The dialog is only hidden by Select and Cancel, so a later opening usually finds a book
    // still held and must not read it again without need.
    if (!m_loaded)
        Form_Load();
    else
        refreshBookBox();
    m_state.ui().showModal(*this);
}

void frmAddressBook::Form_Load()
{
    m_loaded = true;
    const auto& settings = m_state.settings;
    m_bookBox->clear();
    for (int i = 0; i < settings.addressBookDefCount; ++i)
        m_bookBox->addItem(settings.addressBookDefs[i].name);
    if (settings.addressBookDefCount > 0) {
        // Loads definition 0 whatever book is held from before.
        selectBook(0);
    } else {
        m_bookBox->setCurrentIndex(-1);
        // clear() leaves a null string, and refreshBookBox() takes a null name to mean that no
        // book is held.
        m_bookName.clear();
        m_bookFile.clear();
        m_bookReadable = false;
        m_bookError.clear();
        listEntries();
    }
}

// Definitions may have been added or deleted since the box was filled. The
// held book keeps its place in the box when its definition (same name, same
// file) is still there; otherwise the first book is selected and read.
void frmAddressBook::refreshBookBox()
{
    const auto& settings = m_state.settings;
    // The box index is also used as the index into the definitions, so the box is always refilled
    // completely and in their order. If "Work" was held at position 1 and "Home" before it was
    // deleted, "Work" is found at 0.
    int found = -1;
    m_bookBox->clear();
    for (int i = 0; i < settings.addressBookDefCount; ++i) {
        const auto& def = settings.addressBookDefs[i];
        m_bookBox->addItem(def.name);
        // The name is compared without regard to case, but the file name exactly: a definition
        // that now points to another file is not the held book, and its entries have to be read.
        // The first match wins.
        if (found < 0 && !m_bookName.isNull() &&
            def.name.compare(m_bookName, Qt::CaseInsensitive) == 0 && def.filename == m_bookFile)
            found = i;
    }
    if (found >= 0) {
        // Only the position is set; the entries in memory and the result of their last reading
        // stay as they are.
        m_bookBox->setCurrentIndex(found);
        return;
    }
    if (settings.addressBookDefCount > 0) {
        selectBook(0);
        return;
    }
    m_bookBox->setCurrentIndex(-1);
    m_bookName = QString();
    m_bookFile.clear();
    m_bookReadable = false;
    m_bookError.clear();
    listEntries();
}

void frmAddressBook::selectBook(int position)
{
    // The position comes from the box, where -1 stands for no choice; it must not reach the array
    // of definitions.
    if (position < 0 || position >= m_state.settings.addressBookDefCount)
        return;
    m_bookBox->setCurrentIndex(position);
    const auto& def = m_state.settings.addressBookDefs[position];
    // Recorded before the outcome of loading is known, so that a book that cannot be read remains
    // the chosen one and its error can be shown again by refuseWithoutBook().
    m_bookName = def.name;
    m_bookFile = def.filename;
    const PhoneBookResult result = m_state.addressBook.LoadPhoneBook(def.filename);
    m_bookReadable = result.ok;
    m_bookError = result.error;
    // Listing comes before the message, so that behind the message box an unreadable book already
    // shows as empty and not with the rows of the previous one.
    listEntries();
    if (!result.ok)
        m_state.ui().message(result.error);
}

void frmAddressBook::listEntries()
{
    // After a failed load the held entries do not stand for the file, so no rows are listed,
    // whatever the count says.
    const bool hasBook = m_bookBox->currentIndex() >= 0 && m_bookReadable;
    m_model->relist(hasBook ? m_state.addressBook.addressEntryCount : 0);
}

int frmAddressBook::selectedBook() const
{
    // Unreadable books count as not selected here. Saving, adding, editing and deleting all depend
    // on this, which keeps a file that could not be read from being overwritten with whatever is
    // in memory.
    const int position = m_bookBox->currentIndex();
    if (position < 0 || position >= m_state.settings.addressBookDefCount || !m_bookReadable)
        return -1;
    return position;
}

bool frmAddressBook::saveSelectedBook()
{
    const int position = selectedBook();
    if (position < 0)
        return false;
    const QString path = m_state.settings.addressBookDefs[position].filename;
    const PhoneBookResult saved = m_state.addressBook.SavePhoneBook(path);
    if (saved.ok)
        return true;
    // The file still holds the book as it was: read it back, so that memory,
    // list and file agree again.
    m_state.ui().message(saved.error + QLatin1Char('\n') + tr("The change was not saved."));
    const PhoneBookResult reloaded = m_state.addressBook.LoadPhoneBook(path);
    // The reading back may fail too. The book then counts as unreadable, the list empties, and
    // further changes are refused until it has been loaded again.
    m_bookReadable = reloaded.ok;
    m_bookError = reloaded.error;
    listEntries();
    return false;
}

bool frmAddressBook::refuseIfFull()
{
    // False means that there is room for at least one more entry; at exactly MAX_ADDRESS_ENTRIES
    // the message is shown and the caller has to stop.
    if (m_state.addressBook.addressEntryCount < MAX_ADDRESS_ENTRIES)
        return false;
    m_state.ui().message(tr("The address book is full: it cannot hold more than %1 "
                            "entries.")
                             .arg(MAX_ADDRESS_ENTRIES));
    return true;
}

bool frmAddressBook::refuseWithoutBook()
{
    if (selectedBook() >= 0)
        return false;
    // A book whose file could not be read says why.
    if (m_bookBox->currentIndex() >= 0 && !m_bookError.isEmpty())
        m_state.ui().message(m_bookError);
    return true;
}

int frmAddressBook::selectedEntry() const
{
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return -1;
    // The current row need not be selected: a Ctrl+click that deselects a row still makes it
    // current. It is used only if it belongs to the selection, otherwise the first selected row is
    // taken.
    const QModelIndex current = m_list->currentIndex();
    const QModelIndex row = current.isValid() && m_list->selectionModel()->isRowSelected(
                                                     current.row(), current.parent())
                                ? current.siblingAtColumn(0)
                                : rows.first();
    return entryOf(row);
}

std::vector<int> frmAddressBook::selectedEntries() const
{
    std::vector<int> entries;
    for (const QModelIndex& row : m_list->selectionModel()->selectedRows()) {
        const int n = entryOf(row);
        if (n >= 0)
            entries.push_back(n);
    }
    // selectedRows() gives no promise of row order. The ascending order is what
    // CmdAddressDelete_Click relies on when it walks backwards, and it also gives CmdOk_Click its
    // recipients in book order.
    std::sort(entries.begin(), entries.end());
    return entries;
}

int frmAddressBook::entryOf(const QModelIndex& row) const
{
    // An invalid index gives an empty key, whose number cannot be parsed, so it ends as -1 like an
    // index beyond the held entries. "A12" gives 12.
    const QString key = row.data(KeyRole).toString();
    bool ok = false;
    const int n = key.mid(1).toInt(&ok);
    if (!ok || n < 0 || n >= m_state.addressBook.addressEntryCount)
        return -1;
    return n;
}

void frmAddressBook::closeEvent(QCloseEvent* event)
{
    // Closed from its title bar: discarded, loaded afresh at the next opening.
    deleteLater();
    QDialog::closeEvent(event);
}

void frmAddressBook::AddressBook_Click(int position)
{
    selectBook(position);
}

// The selected book's file is gone (deleted, or its disk was renamed): offer
// to start it again as an empty book. True when it was made and read.
bool frmAddressBook::offerToCreateVanishedBook()
{
    // Does not use selectedBook(), which is -1 for just the unreadable books this is meant for.
    const int position = m_bookBox->currentIndex();
    if (position < 0 || position >= m_state.settings.addressBookDefCount)
        return false;
    const AddressBookDef& def = m_state.settings.addressBookDefs[position];
    const QFileInfo file(AddressBook::resolvePath(def.filename));
    // exists() follows links, so a link whose target is gone would look like a missing file; it is
    // left alone. False means that no question was asked, and the caller goes on to show the read
    // error.
    if (file.exists() || file.isSymLink())
        return false;
    const QString question = tr("The file of the address book \"%1\" no longer exists:\n%2\n\n"
                                "Create it anew as an empty address book?")
                                 .arg(def.name, file.filePath());
    if (m_state.ui().message(question, APP_TITLE, UserInterface::Buttons::YesNoCancel) !=
        UserInterface::Answer::Yes)
        return true; // answered; nothing more to say
    const PhoneBookResult created = AddressBook::CreatePhoneBook(def.filename, true);
    if (!created.ok) {
        m_state.ui().message(created.error);
        return true;
    }
    // Loads the new file through the normal path, which sets the readable flag and lists the
    // entries.
    selectBook(position);
    return true;
}

void frmAddressBook::CmdAddressNew_Click()
{
    // A vanished book file can be made anew first.
    if (selectedBook() < 0 && offerToCreateVanishedBook()) {
        // True from the offer says only that the user has been asked. After a "No" or a failed
        // creation there is still no book, and since the user knows that already, no further
        // message follows.
        if (selectedBook() < 0)
            return;
    } else if (refuseWithoutBook()) {
        return;
    }
    if (refuseIfFull())
        return;
    frmAddressDetail& detail = m_forms.addressDetail();
    // Mode 2 stands for a new entry, mode 1 in CmdAddressEdit_Click for changing entry addrnumber.
    // The fields are emptied because the dialog may still show an earlier entry.
    detail.editmode = 2;
    for (QLineEdit* edit : detail.fieldEdits())
        edit->clear();
    detail.setFineField(QString());
    m_state.ui().showModal(detail);
}

void frmAddressBook::CmdAddressEdit_Click()
{
    const int n = selectedEntry();
    if (n < 0 || selectedBook() < 0)
        return;
    frmAddressDetail& detail = m_forms.addressDetail();
    detail.editmode = 1;
    detail.addrnumber = n;
    const auto edits = detail.fieldEdits();
    // The position of each edit is the field number it shows, so the order of fieldEdits() must
    // follow the fields of an entry. Field 7 has no line edit here and is handed over through
    // setFineField().
    for (int f = 0; f < int(edits.size()); ++f)
        edits[f]->setText(m_state.addressBook.text(n, f));
    detail.setFineField(m_state.addressBook.text(n, 7));
    m_state.ui().showModal(detail);
}

void frmAddressBook::CmdAddressDelete_Click()
{
    // Collected as plain numbers before anything is removed, since the relisting below clears the
    // selection.
    const std::vector<int> entries = selectedEntries();
    if (entries.empty() || selectedBook() < 0)
        return;
    // From the last, so that the indices of the others stay valid.
    for (auto n = entries.rbegin(); n != entries.rend(); ++n)
        m_state.addressBook.removeEntry(*n);
    // Lists the shortened book before saving. If saving fails, saveSelectedBook() reads the file
    // back and lists again, and the deleted rows return.
    listEntries();
    saveSelectedBook();
}

void frmAddressBook::CmdImport_Click()
{
    if (m_importing || refuseWithoutBook())
        return;
    const QString path = chooseImportFile ? chooseImportFile(*this) : QString();
    if (path.isEmpty())
        return;
    // A large file takes seconds to parse: the window stays responsive.
    auto read = std::make_shared<ContactFileImport>();
    // The result is shared between the thread and the handler below, so the thread still has valid
    // memory to write to if the dialog is destroyed while the file is being read. The thread's
    // function captures nothing of the dialog.
    QThread* worker = QThread::create([path, read] { *read = importContactFile(path); });
    setImporting(true);
    // With the dialog as context the handler runs in the window's thread, after the worker has
    // written its result, so no lock is needed. If the dialog is gone by then, the handler is not
    // called and the result is dropped.
    connect(worker, &QThread::finished, this, [this, path, read] {
        setImporting(false);
        importRead(path, *read);
        Q_EMIT importFinished();
    });
    // The thread has no parent and is not tied to the dialog; it deletes itself once it has ended.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void frmAddressBook::setImporting(bool importing)
{
    m_importing = importing;
    // Everything that could change the book or its choice waits; Cancel
    // stays, and the import still lands in the book it was started for.
    for (QWidget* w : std::initializer_list<QWidget*>{m_bookBox, m_list})
        w->setEnabled(!importing);
    // Reaches every button of the dialog, so one added later is disabled during an import without
    // further code.
    for (QPushButton* b : findChildren<QPushButton*>()) {
        if (b->objectName() != QLatin1String("CmdCancel"))
            b->setEnabled(!importing);
    }
    if (importing)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void frmAddressBook::importRead(const QString& path, const ContactFileImport& read)
{
    if (!read.file.readError.isEmpty()) {
        m_state.ui().message(tr("Cannot read %1: %2").arg(path, read.file.readError));
        return;
    }
    // The refusal of the file as a whole goes before that of its contents; an empty text means
    // that neither applies.
    const QString refusal = !read.file.refusal.isEmpty() ? read.file.refusal
                            : read.result.refused        ? read.result.error
                                                         : QString();
    if (!refusal.isEmpty()) {
        m_state.ui().message(
            tr("%1 was not imported: %2.\nThe address book was not changed.").arg(path, refusal));
        return;
    }
    QStringList skipped = read.result.skipped;
    const int added = addImportedEntries(m_state.addressBook, read.result.entries, skipped);
    // With nothing added the file is not written. If saving fails, saveSelectedBook() has told the
    // user and taken the entries out again by reloading, so the report of added entries must not
    // follow.
    if (added > 0) {
        listEntries();
        if (!saveSelectedBook())
            return;
    }
    QString report = added == 1 ? tr("1 entry added.") : tr("%1 entries added.").arg(added);
    if (!skipped.isEmpty()) {
        // Enough to see what went wrong; a message box cannot show thousands.
        constexpr int SHOWN = 20;
        report += QLatin1Char('\n') + tr("%1 skipped:").arg(skipped.size());
        // With 23 skipped entries 20 are listed, followed by "and 3 more"; with exactly 20 the
        // last line is left out.
        for (qsizetype i = 0; i < skipped.size() && i < SHOWN; ++i)
            report += QLatin1Char('\n') + skipped[i];
        if (skipped.size() > SHOWN)
            report += QLatin1Char('\n') + tr("and %1 more").arg(skipped.size() - SHOWN);
    }
    m_state.ui().message(report);
}

void frmAddressBook::CmdExport_Click()
{
    if (refuseWithoutBook())
        return;
    const QString path = chooseExportFile ? chooseExportFile(*this) : QString();
    if (path.isEmpty())
        return;
    // The whole book is exported, whatever rows are selected.
    const QByteArray content =
        exportContacts(exchangeFormatOf(path, {}), entriesOf(m_state.addressBook));
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a full
    // disk or a short write leaves an existing file as it was. The checks run in this order and
    // stop at the first failure.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() ||
        !file.commit()) {
        m_state.ui().message(tr("Cannot write %1: %2").arg(path, file.errorString()));
        return;
    }
}

void frmAddressBook::CmdOk_Click()
{
    const std::vector<int> entries = selectedEntries();
    if (entries.empty())
        return;
    const AddressBook& book = m_state.addressBook;
    std::vector<Recipient> picked;
    for (const int n : entries) {
        // The order follows the members of Recipient and not the fields of the entry: number
        // (field 1) before name (field 0), then fields 2 to 5. Field 7 becomes a flag that is set
        // only for the text "1", with spaces around it ignored.
        picked.push_back({book.text(n, 1), book.text(n, 0), book.text(n, 2), book.text(n, 3),
                          book.text(n, 4), book.text(n, 5),
                          book.text(n, 7).trimmed() == QLatin1String("1")});
    }
    m_forms.pickRecipients(picked);
    // Hiding sends no close event, so the dialog survives with its loaded book and the next Open()
    // merely refreshes the box.
    hide();
}

void frmAddressBook::CmdCancel_Click()
{
    // Undoes nothing: additions, changes and deletions were saved when they were made.
    hide();
}

} // namespace tolvex
