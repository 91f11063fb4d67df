#include "app/notifier.h"

#include "app/listingformat.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace tolvex {

Notifier::Notifier(QObject* parent) : QObject(parent) {}

QString Notifier::summaryText()
{
    return tr("New fax received");
}

QString Notifier::bodyText(const QString& sender, const QString& pages)
{
    return tr("From: %1\nPages: %2").arg(sender, pages);
}

void Notifier::receivedListed(const QString& listing)
{
    QSet<QString> now;
    struct Fax
    {
        QString name, sender, pages;
    };
    QList<Fax> arrived;
    forEachListingLine(QStringView(listing), [&](QStringView line) {
        const ReceivedFax fax = receivedFaxFrom(line);
        if (fax.fileName.isEmpty())
            return;
        now.insert(fax.fileName);
        if (m_baseline && !m_known.contains(fax.fileName))
            arrived.append({fax.fileName, fax.sender, fax.pages});
    });
    m_known = now;
    if (!m_baseline) {
        m_baseline = true;
        return;
    }
    for (const Fax& fax : arrived)
        announce(fax.name, fax.sender, fax.pages);
}

void Notifier::markSeen()
{
    if (m_unseen == 0)
        return;
    m_unseen = 0;
    Q_EMIT unseenChanged(0);
}

void Notifier::announce(const QString& fileName, const QString& sender, const QString& pages)
{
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
    QDBusMessage call =
        QDBusMessage::createMethodCall(SERVICE, PATH, SERVICE, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), APP_ID);
    hints.insert(QStringLiteral("category"), QStringLiteral("transfer.complete"));
    call << QStringLiteral("tolvex") << uint(0) << APP_ID << summaryText()
         << bodyText(sender, pages) << QStringList{QStringLiteral("default"), tr("Show")} << hints
         << int(-1);
    // Asynchronous: a missing or slow service never holds up the windows.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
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
    const auto it = m_shown.constFind(id);
    if (it == m_shown.constEnd() || action != QLatin1String("default"))
        return;
    Q_EMIT showFax(*it);
}

void Notifier::closed(uint id, uint)
{
    m_shown.remove(id);
}

} // namespace tolvex
