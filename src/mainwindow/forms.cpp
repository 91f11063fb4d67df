// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/forms.h"

#include "addressbook/frmAddressBook.h"
#include "addressbook/frmAddressBookSource.h"
#include "addressbook/frmAddressDetail.h"
#include "addressbook/frmAddressbookSetup.h"
#include "app/appstate.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/frmAbout.h"
#include "mainwindow/frmJobinfo.h"
#include "mainwindow/frmSettings.h"
#include "sendfax/Sendfax.h"
#include "startup/frmLogin.h"

#include <QLineEdit>

namespace tolvex {

namespace {
// Hands out the program's windows: each accessor makes its window on the first call and returns
// the same one after that, until it is destroyed. The slots are guarded pointers that turn null
// when a window is deleted, so the next call simply builds a new one. The run, pick and open calls
// below go through these accessors, except the login for a further server, which uses a
// short-lived dialog.
template <typename Window>
Window& ensure(QPointer<Window>& slot, AppState& state, Forms& forms, QWidget* parent = nullptr)
{
    if (slot.isNull())
        slot = new Window(state, forms, parent);
    return *slot;
}
} // namespace

Forms::Forms(AppState& state) : m_state(state) {}

Forms::~Forms()
{
    // The main window goes last because the login and About boxes may be its children. Slots that
    // are already null do no harm, as deleting null does nothing.
    delete m_addressBookSource.data();
    delete m_addressbookSetup.data();
    delete m_addressDetail.data();
    delete m_addressBook.data();
    delete m_settings.data();
    delete m_about.data();
    delete m_jobinfo.data();
    delete m_login.data();
    delete m_sendfax.data();
    delete m_mainForm.data();
}

MainForm& Forms::mainForm()
{
    return ensure(m_mainForm, m_state, *this);
}
Sendfax& Forms::sendfax()
{
    return ensure(m_sendfax, m_state, *this);
}
// Dialogs of the main window (when there is one) stay out of the task bar
// and above it.
frmLogin& Forms::login()
{
    return ensure(m_login, m_state, *this, m_mainForm.data());
}
frmJobinfo& Forms::jobinfo()
{
    return ensure(m_jobinfo, m_state, *this);
}
frmAbout& Forms::about()
{
    return ensure(m_about, m_state, *this, m_mainForm.data());
}
frmSettings& Forms::settings()
{
    return ensure(m_settings, m_state, *this);
}
frmAddressBook& Forms::addressBook()
{
    return ensure(m_addressBook, m_state, *this);
}
frmAddressDetail& Forms::addressDetail()
{
    return ensure(m_addressDetail, m_state, *this);
}
frmAddressbookSetup& Forms::addressbookSetup()
{
    return ensure(m_addressbookSetup, m_state, *this);
}
frmAddressBookSource& Forms::addressBookSource()
{
    return ensure(m_addressBookSource, m_state, *this);
}

void Forms::runSendfax(const QString& server)
{
    Sendfax& dialog = sendfax();
    // The dialog is kept between calls, so the server is set anew before each showing.
    dialog.chooseServer(server);
    m_state.ui().showModal(dialog);
}
bool Forms::askServerLogin(ServerDef& def)
{
    // A dialog of its own: the first server's keeps what it holds.
    frmLogin dialog(m_state, *this, m_mainForm.data());
    // The dialog works on the caller's def through this pointer, and its result is read before the
    // local dialog goes out of scope.
    dialog.editServer(&def);
    m_state.ui().showModal(dialog);
    return dialog.LoginSucceeded;
}
void Forms::pickRecipients(const std::vector<Recipient>& picked)
{
    Sendfax& dialog = sendfax();
    // Without a faxnumber field there is nothing to fill, and the picked recipients are dropped.
    if (dialog.faxnumber)
        dialog.pickRecipients(picked);
}
void Forms::openAddressBook()
{
    addressBook().Open();
}
void Forms::openAddressbookSetup()
{
    addressbookSetup().Open();
}
void Forms::openSettings()
{
    settings().Open();
}

} // namespace tolvex
