// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every window exists at most once: created on first use, hidden rather than
// destroyed by its buttons. A window closed from its title bar is discarded
// (it deletes itself) and the next use creates it afresh.

#include <QPointer>
#include <vector>

namespace tolvex {

class AppState;
class MainForm;
class Sendfax;
class frmLogin;
class frmJobinfo;
class frmAbout;
class frmSettings;
class frmAddressBook;
class frmAddressDetail;
class frmAddressbookSetup;
class frmAddressBookSource;
struct Recipient;
struct ServerDef;

class Forms
{
public:
    explicit Forms(AppState& state);
    ~Forms();
    Forms(const Forms&) = delete;
    Forms& operator=(const Forms&) = delete;

    MainForm& mainForm();
    Sendfax& sendfax();
    frmLogin& login();
    frmJobinfo& jobinfo();
    frmAbout& about();
    frmSettings& settings();
    frmAddressBook& addressBook();
    frmAddressDetail& addressDetail();
    frmAddressbookSetup& addressbookSetup();
    frmAddressBookSource& addressBookSource();

    // What windows need of each other, so that no window includes another's
    // header.
    // The send dialog, modal (a new fax); server is its first choice of
    // server ("" the first).
    void runSendfax(const QString& server = {});
    // The login dialog for a further server, prefilled with def; after OK
    // def holds what was typed and the result is true.
    bool askServerLogin(ServerDef& def);
    // Entries picked in the address book go to the send dialog, when it is
    // open to take them.
    void pickRecipients(const std::vector<Recipient>& picked);
    void openAddressBook();
    void openAddressbookSetup();
    void openSettings();

    // Whether the window exists now (without creating it).
    bool hasJobinfo() const { return !m_jobinfo.isNull(); }
    bool hasAddressBook() const { return !m_addressBook.isNull(); }
    bool hasSendfax() const { return !m_sendfax.isNull(); }

    AppState& state() { return m_state; }

private:
    AppState& m_state;
    QPointer<MainForm> m_mainForm;
    QPointer<Sendfax> m_sendfax;
    QPointer<frmLogin> m_login;
    QPointer<frmJobinfo> m_jobinfo;
    QPointer<frmAbout> m_about;
    QPointer<frmSettings> m_settings;
    QPointer<frmAddressBook> m_addressBook;
    QPointer<frmAddressDetail> m_addressDetail;
    QPointer<frmAddressbookSetup> m_addressbookSetup;
    QPointer<frmAddressBookSource> m_addressBookSource;
};

} // namespace tolvex
