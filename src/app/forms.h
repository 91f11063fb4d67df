#pragma once
// Every window exists at most once: created on first use, hidden rather than
// destroyed by its buttons. A window closed from its title bar is discarded
// (it deletes itself) and the next use creates it afresh.

#include <QPointer>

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
