// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turns the bytes of the control connection into complete server replies.
// The only place that knows the reply framing: multi-line replies
// ("ddd-" ... "ddd "), lines without a code inside them, and the Telnet
// IAC sequences the server may mix in.

#include <QByteArray>
#include <QList>
#include <QString>

namespace tolvex {

struct ServerReply
{
    int code = 0;
    // The text of every line, in order: after "ddd-"/"ddd " for lines with a
    // code, the whole line for lines without one. The last entry is the final
    // "ddd " line.
    QList<QByteArray> lines;

    bool isMultiLine() const { return lines.size() > 1; }
    QByteArray finalText() const { return lines.isEmpty() ? QByteArray() : lines.last(); }
    int kind() const { return code / 100; }
};

// What a server may send before the session is given up. Far above anything
// hfaxd sends (its lines are short, its longest reply is a job's 60-odd
// parameters), so that only a broken or hostile peer reaches them.
struct ReplyLimits
{
    static constexpr qsizetype LINE = 64 * 1024;    // one reply line
    static constexpr qsizetype REPLY = 1024 * 1024; // one reply, all its lines
    static constexpr qsizetype REPLY_LINES = 10000; // lines of one reply
    static constexpr qsizetype QUEUED = 100;        // complete replies not yet taken
};

class ReplyParser
{
public:
    // Stops at the first limit exceeded; overflow() then names it and
    // nothing more is taken until reset().
    void feed(const QByteArray& bytes);
    // Empty, or what was too large: "reply line", "reply", "replies".
    const QString& overflow() const { return m_overflow; }
    bool hasReply() const { return !m_replies.isEmpty(); }
    ServerReply takeReply();
    // Answers owed to the server's Telnet option requests (IAC DONT / WONT).
    QByteArray takeTelnetAnswer();
    void reset();

private:
    void addLine(QByteArray line);
    void overflowed(const QString& what);

    enum class Telnet
    {
        Data,
        Iac,
        Option,
        Sub,
        SubIac
    };
    Telnet m_telnet = Telnet::Data;
    unsigned char m_optionVerb = 0;
    QByteArray m_line;
    ServerReply m_current;
    bool m_inReply = false;
    QList<ServerReply> m_replies;
    QByteArray m_answer;
    qsizetype m_currentBytes = 0;
    QString m_overflow;
};

// Server text is 8-bit without a declared encoding: UTF-8 when the bytes are
// valid UTF-8, Latin-1 otherwise.
QString serverText(const QByteArray& bytes);
// The same, decided line by line, so that one odd entry does not turn a whole
// listing into Latin-1. Line ends are kept.
QString serverListing(const QByteArray& bytes);

} // namespace tolvex
