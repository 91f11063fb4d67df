#pragma once
// Announces faxes that arrive while the program runs (not those there at
// login) with a desktop notification on the session bus
// (org.freedesktop.Notifications): the sender's TSI and the page count.
// Its default action asks for the fax to be shown. Counts the faxes not yet
// seen, for a tray icon. Without a session bus or a notification service
// nothing is shown and nothing fails.

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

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

    // The texts of the notification for one fax.
    static QString summaryText();
    static QString bodyText(const QString& sender, const QString& pages);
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
    void announce(const QString& fileName, const QString& sender, const QString& pages);
    void notified(QDBusPendingCallWatcher* call, const QString& fileName);

    bool m_baseline = false;
    QSet<QString> m_known;
    QHash<uint, QString> m_shown; // our notification ids -> fax file
    int m_unseen = 0;
    bool m_listening = false;
};

} // namespace tolvex
