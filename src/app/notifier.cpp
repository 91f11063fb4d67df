// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/notifier.h"

#include "app/listingformat.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>
#include <utility>

namespace tolvex {

// Compares each listing of received faxes with the one before and turns new file names into
// desktop notifications. receivedListed finds the new ones; announce raises the unseen count, then
// sends the notice or queues it until the service has told whether it reads markup. The capability
// query and the notices are asynchronous calls. The reply to a notice brings the id under which
// m_shown keeps the file name, so that a later click leads back to its fax.
Notifier::Notifier(QObject* parent) : QObject(parent) {}

QString Notifier::summaryText()
{
    return tr("New fax received");
}

QString Notifier::summaryText(const QString& serverName)
{
    if (serverName.isEmpty())
        return summaryText();
    return tr("New fax received on %1").arg(serverName);
}

QString Notifier::bodyText(const QString& sender, const QString& pages, bool markup)
{
    // One arg call fills both places, so a sender that itself holds "%2" does not get the page
    // count put into it.
    if (!markup)
        return tr("From: %1\nPages: %2").arg(sender, pages);
    const auto escaped = [](QString text) {
        // The ampersand goes first; done last, it would escape again the ones that the other two
        // replacements bring in.
        text.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
        text.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
        text.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
        return text;
    };
    // The translated frame is ours, but escaped all the same: a catalogue
    // entry is text, not markup.
    return escaped(tr("From: %1\nPages: %2")).arg(escaped(sender), escaped(pages));
}

QString Notifier::unseenText(int count)
{
    if (count == 1)
        return tr("1 new fax not yet seen");
    return tr("%n new faxes not yet seen", nullptr, count);
}

void Notifier::receivedListed(const QString& listing)
{
    QSet<QString> now;
    QList<Fax> arrived;
    forEachListingLine(QStringView(listing), [&](QStringView line) {
        const ReceivedFax fax = receivedFaxFrom(line);
        if (fax.fileName.isEmpty())
            return;
        now.insert(fax.fileName);
        if (m_baseline && !m_known.contains(fax.fileName))
            arrived.append({fax.fileName, fax.sender, fax.pages});
    });
    // Replaced, not merged: a name that leaves the listing and comes back later is announced
    // again.
    m_known = now;
    // The first listing only fills m_known, even when it is empty. If it holds a and b, and the
    // next one a, b and c, only c is announced.
    if (!m_baseline) {
        m_baseline = true;
        return;
    }
    for (const Fax& fax : arrived)
        announce(fax);
}

void Notifier::markSeen()
{
    if (m_unseen == 0)
        return;
    m_unseen = 0;
    Q_EMIT unseenChanged(0);
}

void Notifier::announce(const Fax& fax)
{
    // Counted before the bus is tried, so the unseen count is right even when no notice can be
    // shown.
    ++m_unseen;
    Q_EMIT unseenChanged(m_unseen);

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    if (!m_listening) {
        // Only our own notifications' actions count (see actionInvoked).
        bus.connect(SERVICE, PATH, SERVICE, QStringLiteral("ActionInvoked"), this,
                    SLOT(actionInvoked(uint, QString)));
        bus.connect(SERVICE, PATH, SERVICE, QStringLiteral("NotificationClosed"), this,
                    SLOT(closed(uint, uint)));
        m_listening = true;
    }
    if (m_markup == Markup::Yes || m_markup == Markup::No) {
        send(fax, m_markup == Markup::Yes);
        return;
    }
    // Reached only while the markup question is open. The first fax asks it; those that arrive
    // during Asking just join the queue.
    m_waiting.append(fax);
    if (m_markup == Markup::Unknown)
        askCapabilities(bus);
}

void Notifier::askCapabilities(QDBusConnection& bus)
{
    m_markup = Markup::Asking;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(SERVICE, PATH, SERVICE, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &Notifier::capabilitiesAnswered);
}

void Notifier::capabilitiesAnswered(QDBusPendingCallWatcher* call)
{
    const QDBusPendingReply<QStringList> reply = *call;
    call->deleteLater();
    if (reply.isError()) {
        // No service yet: ask again with the next fax; until then the
        // waiting ones go out escaped, as most services read markup.
        m_markup = Markup::Unknown;
        const QList<Fax> waiting = std::exchange(m_waiting, {});
        for (const Fax& fax : waiting)
            send(fax, true);
        return;
    }
    m_markup = reply.value().contains(QStringLiteral("body-markup")) ? Markup::Yes : Markup::No;
    const QList<Fax> waiting = std::exchange(m_waiting, {});
    for (const Fax& fax : waiting)
        send(fax, m_markup == Markup::Yes);
}

void Notifier::send(const Fax& fax, bool markup)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage call =
        QDBusMessage::createMethodCall(SERVICE, PATH, SERVICE, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), APP_ID);
    hints.insert(QStringLiteral("category"), QStringLiteral("transfer.complete"));
    // The zero replaces no earlier notice, so each fax gets its own, and -1 leaves the display
    // time to the service. D-Bus calls are matched by argument type, hence the explicit uint and
    // int.
    call << QStringLiteral("tolvex") << uint(0) << APP_ID << summaryText(m_serverName)
         << bodyText(fax.sender, fax.pages, markup)
         << QStringList{QStringLiteral("default"), tr("Show")} << hints << int(-1);
    // Asynchronous: a missing or slow service never holds up the windows.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    const QString fileName = fax.name;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, fileName](QDBusPendingCallWatcher* w) { notified(w, fileName); });
}

void Notifier::notified(QDBusPendingCallWatcher* call, const QString& fileName)
{
    const QDBusPendingReply<uint> reply = *call;
    call->deleteLater();
    if (reply.isError())
        return; // no notification service: the tray count still tells
    m_shown.insert(reply.value(), fileName);
}

void Notifier::actionInvoked(uint id, const QString& action)
{
    // The service's signals may concern other programs' notices, so an id not in m_shown is
    // ignored. "default" is the action key passed in send.
    const auto it = m_shown.constFind(id);
    if (it == m_shown.constEnd() || action != QLatin1String("default"))
        return;
    Q_EMIT showFax(*it);
}

void Notifier::closed(uint id, uint)
{
    // Closing a notice only ends its link to the file; the fax stays counted as unseen until
    // markSeen.
    m_shown.remove(id);
}

} // namespace tolvex
