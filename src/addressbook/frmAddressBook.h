// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <functional>
#include <vector>

class QComboBox;
class QPushButton;
class QTreeView;

namespace tolvex {

class AppState;
class Forms;
class AddressListModel;
struct ContactFileImport;

// Picks a defined address book, lists its entries, adds, changes and deletes
// them (every change saved to the book's file at once) and hands a fax
// number to the send dialog.
class frmAddressBook : public QDialog
{
    Q_OBJECT

public:
    frmAddressBook(AppState& state, Forms& forms, QWidget* parent = nullptr);
    ~frmAddressBook() override;

    // The role under which each row of AddressList gives its key ("A" + index).
    static constexpr int KeyRole = Qt::UserRole;

    // Runs the loading steps on the first opening (and after the window was
    // closed from its title bar), otherwise brings the book box in step with
    // the definitions; then shows the dialog modally.
    void Open();

    // Lists the held entries again, one row per entry keyed "A" + index.
    void listEntries();

    // Position of the selected book in the definitions, or -1 when there is
    // none or its file could not be read (nothing may be saved then).
    int selectedBook() const;

    // Writes the held entries to the selected book's file. On failure the
    // user is told, and the entries are read back from the file so that the
    // list never shows what the file does not hold. Returns false on failure.
    bool saveSelectedBook();

    // Used by the entry dialog before adding an entry; shows the refusal.
    bool refuseIfFull();

    // Ask for the file to import from / export to; an empty text means none
    // was chosen. Replaceable so that tests need no real file dialog.
    std::function<QString(QWidget& parent)> chooseImportFile;
    std::function<QString(QWidget& parent)> chooseExportFile;

    // Whether an import is being read; the file is read and parsed off the
    // window's thread, and the dialog's controls wait for it.
    bool importRunning() const { return m_importing; }

Q_SIGNALS:
    // An import ended (added, refused or failed), its report shown.
    void importFinished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Form_Load();
    void refreshBookBox();
    void selectBook(int position);
    // True (with the book's read error shown, if any) when there is no book
    // to change.
    bool refuseWithoutBook();
    // The entry of the current selected row (or the first selected one).
    int selectedEntry() const;
    // Every selected entry, in book order.
    std::vector<int> selectedEntries() const;
    int entryOf(const QModelIndex& row) const;
    bool offerToCreateVanishedBook();
    void setImporting(bool importing);
    void importRead(const QString& path, const ContactFileImport& read);

    void AddressBook_Click(int position);
    void CmdAddressNew_Click();
    void CmdAddressEdit_Click();
    void CmdAddressDelete_Click();
    void CmdImport_Click();
    void CmdExport_Click();
    void CmdOk_Click();
    void CmdCancel_Click();

    AppState& m_state;
    Forms& m_forms;
    QComboBox* m_bookBox = nullptr;
    QTreeView* m_list = nullptr;
    AddressListModel* m_model = nullptr;
    bool m_loaded = false;
    bool m_importing = false;
    // The definition whose entries are held, to find it again after the
    // definitions changed.
    QString m_bookName;
    QString m_bookFile;
    bool m_bookReadable = false;
    QString m_bookError;
};

} // namespace tolvex
