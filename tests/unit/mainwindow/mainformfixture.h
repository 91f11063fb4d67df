// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window of a run whose connection forwards to a recording fake
// that outlives it. Fill fax's listings, then call main.addserver().

#include "app/forms.h"
#include "mainwindow/MainForm.h"
#include "support/fakes.h"
#include "support/forwardingconnection.h"

namespace tolvex::test {

struct MainFormFixture
{
    FakeFaxConnection fax;
    TestState t;
    Forms forms{t.state};
    MainForm& main;

    MainFormFixture() : main(forms.mainForm())
    {
        t.state.faxconn = std::make_unique<ForwardingConnection>(fax);
    }
};

} // namespace tolvex::test
