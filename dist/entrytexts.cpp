// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of the desktop entries and the metainfo, listed for lupdate so
// that they are translated in the same catalogue as the program; the build
// writes the translations into the installed files (translate_entries.py).
// Not compiled.

#include <QtGlobal>

static const char* const ENTRY_TEXTS[] = {
    // org.tolvex.Tolvex.desktop and the metainfo
    QT_TRANSLATE_NOOP("DesktopEntry", "tolvex"),
    QT_TRANSLATE_NOOP("DesktopEntry", "Fax Client"),
    QT_TRANSLATE_NOOP("DesktopEntry",
                      "Send faxes and follow received faxes and fax jobs on a HylaFAX server"),
    QT_TRANSLATE_NOOP("DesktopEntry", "fax;HylaFAX;send;telefax;"),
    // org.tolvex.Tolvex.SendFax.desktop
    QT_TRANSLATE_NOOP("DesktopEntry", "Send as Fax"),
    QT_TRANSLATE_NOOP("DesktopEntry", "Send this document as a fax with tolvex"),
    // org.tolvex.Tolvex.Viewer.desktop
    QT_TRANSLATE_NOOP("DesktopEntry", "tolvex Viewer"),
    QT_TRANSLATE_NOOP("DesktopEntry", "Fax Viewer"),
    QT_TRANSLATE_NOOP("DesktopEntry", "View received faxes and fax documents"),
    QT_TRANSLATE_NOOP("DesktopEntry", "fax;TIFF;viewer;"),
    // tolvex-printwatch.desktop (autostart)
    QT_TRANSLATE_NOOP("DesktopEntry", "tolvex fax printer"),
    QT_TRANSLATE_NOOP("DesktopEntry",
                      "Opens the tolvex send dialog for what is printed to the Fax printer"),
    // org.tolvex.Tolvex.metainfo.xml
    QT_TRANSLATE_NOOP("DesktopEntry", "Desktop client for HylaFAX fax servers"),
    QT_TRANSLATE_NOOP("DesktopEntry",
                      "tolvex logs in to a HylaFAX fax server and shows the faxes it has "
                      "received, the jobs waiting to be sent and the finished jobs. Waiting jobs "
                      "can be cancelled, received faxes and finished jobs deleted, and faxes and "
                      "job documents opened in a viewer."),
    QT_TRANSLATE_NOOP("DesktopEntry",
                      "PostScript, PDF and TIFF documents are sent to a number typed in or "
                      "picked from a phone book. Any program can print to fax: the print job "
                      "opens the send dialog."),
    QT_TRANSLATE_NOOP("DesktopEntry", "The received faxes of a HylaFAX server"),
    QT_TRANSLATE_NOOP("DesktopEntry", "Sending a document as a fax"),
    QT_TRANSLATE_NOOP("DesktopEntry", "Debian packages of the program and of its fax printer."),
};
