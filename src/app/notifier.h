// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Announces faxes that arrive while the program runs (not those there at
// login) with a desktop notification on the session bus
// (org.freedesktop.Notifications): the sender's TSI and the page count.
// Its default action asks for the fax to be shown. Counts the faxes not yet
// seen, for a tray icon. Without a session bus or a notification service
// nothing is shown and nothing fails. The sender is chosen by the remote
// machine, so every text is escaped for services that read the body as
// markup.

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

class QDBusConnection;
class QDBusPendingCallWatcher;

namespace tolvex {

class Notifier : public QObject
{
    Q_OBJECT

public:
    static inline const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString PATH = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString APP_ID = QStringLiteral("org.tolvex.Tolvex");

    explicit Notifier(QObject* parent = nullptr);

    // A listing of the received faxes in the program's format
    // ("%t|%f|%s|%p|%o" lines). The first one is what was there at login.
    void receivedListed(const QString& listing);
    int unseenCount() const { return m_unseen; }
    // The user has looked at the received faxes.
    void markSeen();

    // With several servers the notices say which one received the fax.
    void setServerName(const QString& name) { m_serverName = name; }
    QString serverName() const { return m_serverName; }

    // The texts of the notification for one fax; with markup, every text
    // from outside is escaped so that it shows as it stands.
    static QString summaryText();
    static QString summaryText(const QString& serverName);
    static QString bodyText(const QString& sender, const QString& pages, bool markup = false);
    // What the tray says while count faxes wait unseen.
    static QString unseenText(int count);

Q_SIGNALS:
    // The user chose a notification: show the window with this fax selected.
    void showFax(const QString& fileName);
    void unseenChanged(int count);

private Q_SLOTS:
    // Signals of the notification service, connected by name as D-Bus needs.
    void actionInvoked(uint id, const QString& action);
    void closed(uint id, uint reason);

private:
    struct Fax
    {
        QString name, sender, pages;
    };
    void announce(const Fax& fax);
    void askCapabilities(QDBusConnection& bus);
    void capabilitiesAnswered(QDBusPendingCallWatcher* call);
    void send(const Fax& fax, bool markup);
    void notified(QDBusPendingCallWatcher* call, const QString& fileName);

    // Whether the service reads the body as markup: asked once, and the
    // faxes that arrive meanwhile wait for the answer.
    enum class Markup
    {
        Unknown,
        Asking,
        Yes,
        No
    };
    Markup m_markup = Markup::Unknown;
    QList<Fax> m_waiting;

    QString m_serverName;
    bool m_baseline = false;
    QSet<QString> m_known;
    QHash<uint, QString> m_shown; // our notification ids -> fax file
    int m_unseen = 0;
    bool m_listening = false;
};

} // namespace tolvex
