// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwindow/frmAbout.h"

#include "app/appstate.h"
#include "app/forms.h"
#include "app/furtherserver.h"
#include "common/fileutils.h"
#include "common/shellutils.h"
#include "common/twips.h"
#include "mainwindow/icons.h"
#include "mainwindow/placedform.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStandardPaths>
#include <algorithm>

namespace tolvex {

// Shows the About box and starts a system-information tool. The constructor places the fixed
// controls; each showing then refreshes the list of servers and shifts the lower controls to fit
// it. The tool is looked for in the registry first, then among the programs named here, and
// whatever is found goes to the shell launcher. Closing only hides the box, so the shift already
// applied is remembered for the next showing.
const char* const SYSINFO_FALLBACK_PROGRAMS[4] = {"hardinfo2", "hardinfo", "kinfocenter",
                                                  "gnome-system-monitor"};

namespace {

const char* const SYSINFO_UNAVAILABLE =
    QT_TRANSLATE_NOOP("tolvex::frmAbout", "System Information Is Unavailable At This Time");
// What a registry read may hold, terminating NUL included.
constexpr qsizetype VALUE_BUFFER_BYTES = 1024;

QRect twipsRect(int left, int top, int width, int height)
{
    return {twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height)};
}

QLabel* addLabel(QWidget* parent, const char* name, const QString& text, const QRect& place)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(place);
    return label;
}

QString versionText()
{
    // Each arg call fills the lowest numbered place still open, so the order of the calls matters:
    // 2, 0 and 1 give "Version 2.0.1".
    return frmAbout::tr("Version %1.%2.%3")
        .arg(TOLVEX_VERSION_MAJOR)
        .arg(TOLVEX_VERSION_MINOR)
        .arg(TOLVEX_VERSION_PATCH);
}

} // namespace

frmAbout::frmAbout(AppState& state, Forms& forms, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      m_state(state), m_forms(forms)
{
    setObjectName(QStringLiteral("frmAbout"));
    setFixedSize(twipsToPixels(5730), twipsToPixels(3555));

    picIcon = addLabel(this, "picIcon", QString(), twipsRect(240, 240, 540, 540));
    picIcon->setPixmap(appIcon().pixmap(twipsToPixels(540)));
    lblTitle = addLabel(this, "lblTitle", QString(), twipsRect(1080, 240, 3885, 480));
    QFont titleFont = lblTitle->font();
    // Scaled from the inherited font, so the title follows the desktop's font size: 10 points
    // become 15.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setBold(true);
    lblTitle->setFont(titleFont);
    lblVersion = addLabel(this, "lblVersion", QString(), twipsRect(1080, 780, 3885, 225));
    lblDescription = addLabel(this, "lblDescription", tr("Hylafax windows client"),
                              twipsRect(1080, 1125, 3885, 210));
    // The project has no public web site to point to.
    Label1 = addLabel(this, "Label1", tr("Homepage: not published yet"),
                      twipsRect(1080, 1440, 3975, 255));

    // The engraved rule: a sunken line draws the grey and the white stroke.
    Line1 = new QFrame(this);
    Line1->setObjectName(QStringLiteral("Line1"));
    Line1->setFrameShape(QFrame::HLine);
    Line1->setFrameShadow(QFrame::Sunken);
    // The width is the right end less the left one, 5654 - 90 = 5564 twips.
    Line1->setGeometry(twipsRect(90, 2445, 5654 - 90, 30));

    lblDisclaimer = addLabel(this, "lblDisclaimer", QString(), twipsRect(255, 2625, 3870, 825));
    lblDisclaimer->setWordWrap(true);
    lblServers = addLabel(this, "lblServers", QString(), twipsRect(1080, 1755, 4560, 645));
    lblServers->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Server names are shown letter for letter; markup in a name is not interpreted.
    lblServers->setTextFormat(Qt::PlainText);
    lblServers->hide();

    cmdOK = new QPushButton(tr("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(twipsRect(4245, 2625, 1260, 345));
    cmdOK->setDefault(true);
    cmdSysInfo = new QPushButton(tr("&System Info..."), this);
    cmdSysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    cmdSysInfo->setGeometry(twipsRect(4260, 3075, 1245, 345));
    // An auto-default button becomes the default while it has the focus; switching that off leaves
    // OK as the default button.
    cmdSysInfo->setAutoDefault(false);
    connect(cmdOK, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);
    // Room for the texts of the user's language.
    fitPlacedTexts(*this);
    connect(cmdSysInfo, &QPushButton::clicked, this, &frmAbout::cmdSysInfo_Click);

    // Loading.
    setWindowTitle(tr("About %1").arg(APP_TITLE));
    lblVersion->setText(versionText());
    lblTitle->setText(APP_TITLE);
}

void frmAbout::showEvent(QShowEvent* event)
{
    // Done before each showing, because the box is reused and both the servers and their states
    // may have changed since the last time.
    showServers();
    QDialog::showEvent(event);
}

void frmAbout::showServers()
{
    QStringList lines;
    if (m_state.hasFurtherServers()) {
        // The first server has the empty id and its state comes from the application state; the
        // further ones report their own through their runs. Both values go into one arg call, so a
        // name that happens to contain "%2" is not taken for a place to fill.
        lines << tr("%1: %2").arg(
            m_state.serverName(QString()),
            FurtherServer::stateTextOf(m_state.reconnector.get(), m_state.faxconn != nullptr));
        for (const FurtherServer* run : m_state.furtherServers->runs())
            lines << tr("%1: %2").arg(run->name(), run->stateText());
    }
    lblServers->setText(lines.join(QLatin1Char('\n')));
    lblServers->setVisible(!lines.isEmpty());
    // Below the homepage; what does not fit moves the rule and the buttons
    // down.
    const int room = twipsToPixels(645);
    // One line of text per server plus 4 spare pixels. With a line spacing of 16, three servers
    // need 3 * 16 + 4 = 52 pixels; if room is 43, the shift is 9.
    const int needed =
        lines.isEmpty() ? 0 : lblServers->fontMetrics().lineSpacing() * int(lines.size()) + 4;
    const int shift = std::max(0, needed - room);
    lblServers->resize(lblServers->width(), std::max(room, needed));
    // Only the difference from the shift already in place is applied, or the controls would wander
    // further down at every showing. After a shift of 9, a list that fits again gives 0 - 9 = -9
    // and moves everything back up.
    const int delta = shift - m_serverShift;
    if (delta == 0)
        return;
    m_serverShift = shift;
    for (QWidget* w : {static_cast<QWidget*>(Line1), static_cast<QWidget*>(lblDisclaimer),
                       static_cast<QWidget*>(cmdOK), static_cast<QWidget*>(cmdSysInfo)})
        w->move(w->x(), w->y() + delta);
    // The window grows or shrinks by the same amount as the controls moved, which keeps the bottom
    // margin.
    setFixedSize(width(), height() + delta);
}

void frmAbout::cmdOK_Click()
{
    // Hidden, not destroyed: Forms keeps the object and returns it for the next showing.
    hide();
}

void frmAbout::reject()
{
    // The close button of the title bar ends up here too, since QDialog turns a close of a visible
    // dialog into a reject.
    cmdOK_Click();
}

void frmAbout::cmdSysInfo_Click()
{
    StartSysInfo();
}

void frmAbout::StartSysInfo()
{
    QString path;
    QString folder;
    // The value read here is taken as the full path of the program. The other places are searched
    // only when this read reports failure.
    if (!GetKeyValue(RootKey::HKEY_LOCAL_MACHINE,
                     QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO"),
                     QStringLiteral("PATH"), path)) {
        path.clear();
        // This value names only a folder, so the program name is appended and the file must exist
        // before the path is used. The read has to stand first in the condition, as it fills
        // folder.
        if (GetKeyValue(RootKey::HKEY_LOCAL_MACHINE,
                        QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location"),
                        QStringLiteral("MSINFO"), folder) &&
            FileExists(folder + QStringLiteral("\\MSINFO32.EXE")))
            path = folder + QStringLiteral("\\MSINFO32.EXE");
        // The hive names no tool: take a system-information program of this
        // desktop.
        for (size_t i = 0; path.isEmpty() && i < std::size(SYSINFO_FALLBACK_PROGRAMS); ++i)
            path =
                QStandardPaths::findExecutable(QString::fromLatin1(SYSINFO_FALLBACK_PROGRAMS[i]));
        // The loop above stops at the first program found, so an empty path here means that no
        // place had one.
        if (path.isEmpty()) {
            m_state.ui().message(tr(SYSINFO_UNAVAILABLE));
            return;
        }
    }
    // A launch that fails with a standard exception gives the same message as a tool that was not
    // found, and the exception does not escape into Qt's event handling.
    try {
        ShellExec(m_state.services.launcher, path, SW_SHOWNORMAL);
    } catch (const std::exception&) {
        m_state.ui().message(tr(SYSINFO_UNAVAILABLE));
    }
}

bool frmAbout::GetKeyValue(RootKey root, const QString& keyPath, const QString& valueName,
                           QString& text) const
{
    // Cleared first, so a failed read leaves the caller with an empty text and not an old one.
    text.clear();
    const std::optional<RegValue> value =
        m_state.services.registry.readRaw(root, keyPath, valueName);
    if (!value)
        return false;
    if (const auto* s = std::get_if<QString>(&*value)) {
        // One stored terminating NUL is removed before measuring, so that it is not counted twice.
        // The length is taken in UTF-8 bytes, not characters: 1023 bytes plus the NUL just fit,
        // 1024 are refused.
        QString found = *s;
        if (found.endsWith(QChar(0)))
            found.chop(1);
        // The value has to fit the read buffer with its terminating NUL.
        if (found.toUtf8().size() + 1 > VALUE_BUFFER_BYTES)
            return false;
        text = found;
    } else if (const auto* n = std::get_if<quint32>(&*value)) {
        text = QString::number(*n);
    } else if (std::get<QByteArray>(*value).size() > VALUE_BUFFER_BYTES) {
        // Binary data has no NUL added to its size, so exactly 1024 bytes still pass. In that case
        // text stays empty and the result is true.
        return false;
    }
    return true;
}

} // namespace tolvex
