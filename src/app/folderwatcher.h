#pragma once
// Keeps the folders live. Server events come on a second session of the
// component (where it has one); each burst of them is folded into one
// refresh. The received faxes are also read on a poll interval, since the
// server reports receptions only from its own modems. Where there are no
// events (refused, broken, or no such thing) every folder is polled, and
// the event session is tried again now and then.
//
// Runs on the windows' thread; it never reads while a server call runs.

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

namespace tolvex {

class AppState;
class FaxEventWatcher;

class FolderWatcher : public QObject
{
    Q_OBJECT

public:
    static constexpr int FOLD_MS = 150;

    explicit FolderWatcher(AppState& state, QObject* parent = nullptr);
    ~FolderWatcher() override;

    // Starts the event session and the polling; again after a reconnect.
    void start();
    void stop();
    bool hasEvents() const;

    void setPollInterval(int ms);
    int pollInterval() const { return m_poll.interval(); }
    // The first and the longest pause before the event session is tried again.
    void setEventRetry(int firstMs, int longestMs);

Q_SIGNALS:
    // The folder shown may have changed: read it again (without asking).
    void refreshDue();
    // The received faxes as just listed ("recvq"), for whoever counts them.
    void receivedListed(const QString& listing);
    // Every folder is polled now (false: events are back).
    void pollingAll(bool all);

private:
    void startEvents();
    void eventArrived(const QString& line);
    void eventsFailed(const QString& why);
    void poll();

    AppState& m_app;
    std::unique_ptr<FaxEventWatcher> m_events;
    QTimer m_fold;
    QTimer m_poll;
    QTimer m_retryEvents;
    int m_firstRetryMs = 2000;
    int m_longestRetryMs = 60000;
    int m_retryMs = 2000;
    bool m_pollReceived = false; // a receive event asks for the faxes at once
};

} // namespace tolvex
