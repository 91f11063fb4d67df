// SPDX-License-Identifier: GPL-3.0-or-later
#include "replyparser.h"

#include <QStringDecoder>

namespace tolvex {

namespace {

// Cuts the control connection's byte stream into replies and decodes server text. feed() runs each
// byte through a Telnet state machine; plain bytes gather in m_line, and a line feed hands that
// line to addLine(), which builds m_current and queues it once its final line is seen. The state
// lives in members, so a reply, a line or a Telnet sequence may be split over several feed()
// calls. After feed() there may be an overflow, an owed Telnet answer and queued replies to
// collect. The text functions at the end keep no state.
constexpr unsigned char IAC = 255;
constexpr unsigned char DONT = 254;
constexpr unsigned char DO = 253;
constexpr unsigned char WONT = 252;
constexpr unsigned char WILL = 251;
constexpr unsigned char SB = 250;
constexpr unsigned char SE = 240;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// 3 digits followed by ' ', '-' or the end of the line; -1 otherwise.
int lineCode(const QByteArray& line, char* separator)
{
    if (line.size() < 3 || !isDigit(line[0]) || !isDigit(line[1]) || !isDigit(line[2]))
        return -1;
    // A bare "200" counts as a final line, as if a space followed; "2000" gives -1 because its
    // fourth character is a digit.
    const char sep = line.size() > 3 ? line[3] : ' ';
    if (sep != ' ' && sep != '-')
        return -1;
    *separator = sep;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

bool validUtf8(const QByteArray& bytes, QString* out)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Storing the result as a QString runs the conversion, so hasError() has to come after it.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    *out = std::move(text);
    return true;
}

} // namespace

void ReplyParser::feed(const QByteArray& bytes)
{
    for (const char ch : bytes) {
        if (!m_overflow.isEmpty())
            return;
        const auto c = static_cast<unsigned char>(ch);
        switch (m_telnet) {
        case Telnet::Data:
            if (c == IAC) {
                m_telnet = Telnet::Iac;
            } else if (c == '\n') {
                if (m_line.endsWith('\r'))
                    m_line.chop(1);
                addLine(std::exchange(m_line, QByteArray()));
            } else if (m_line.size() >= ReplyLimits::LINE) {
                overflowed(QStringLiteral("reply line"));
            } else {
                m_line.append(ch);
            }
            break;
        case Telnet::Iac:
            if (c == IAC) {
                if (m_line.size() >= ReplyLimits::LINE)
                    overflowed(QStringLiteral("reply line"));
                m_line.append(ch);
                m_telnet = Telnet::Data;
            } else if (c >= WILL) {
                // IAC was handled above, so c is 251 to 254 here: a verb that an option byte
                // follows.
                m_optionVerb = c;
                m_telnet = Telnet::Option;
            } else if (c == SB) {
                m_telnet = Telnet::Sub;
            } else {
                m_telnet = Telnet::Data; // IP, DM, NOP...: nothing to keep
            }
            break;
        // WONT and DONT get no answer. For example 255 253 1 (DO 1) is answered with 255 252 1
        // (WONT 1).
        case Telnet::Option:
            // Refuse every option: we speak plain NVT.
            if (m_optionVerb == WILL)
                m_answer.append(char(IAC)).append(char(DONT)).append(ch);
            else if (m_optionVerb == DO)
                m_answer.append(char(IAC)).append(char(WONT)).append(ch);
            m_telnet = Telnet::Data;
            break;
        case Telnet::Sub:
            if (c == IAC)
                m_telnet = Telnet::SubIac;
            break;
        case Telnet::SubIac:
            // Only IAC SE ends a subnegotiation; after any other pair, a doubled IAC included, the
            // skipping goes on.
            m_telnet = c == SE ? Telnet::Data : Telnet::Sub;
            break;
        }
    }
}

void ReplyParser::overflowed(const QString& what)
{
    m_overflow = what;
    m_line.clear();
    m_current = ServerReply();
}

void ReplyParser::addLine(QByteArray line)
{
    // Each line also costs its list entry, so that endless empty lines count.
    m_currentBytes += line.size() + qsizetype(sizeof(QByteArray));
    if (m_currentBytes > ReplyLimits::REPLY || m_current.lines.size() >= ReplyLimits::REPLY_LINES) {
        overflowed(QStringLiteral("reply"));
        return;
    }
    // With 100 replies waiting, any further line ends the parsing, even one that would not
    // complete a reply.
    if (m_replies.size() >= ReplyLimits::QUEUED) {
        overflowed(QStringLiteral("replies"));
        return;
    }
    char sep = 0;
    const int code = lineCode(line, &sep);
    if (!m_inReply) {
        if (code < 0) {
            // Stray text outside a reply: keep it with the reply that follows.
            m_current.lines.append(line);
            return;
        }
        m_current.code = code;
        m_current.lines.append(line.mid(4));
        if (sep == '-') {
            m_inReply = true;
            return;
        }
    } else {
        // Only a "ddd " line with the reply's own code ends it.
        if (code == m_current.code && sep == ' ') {
            m_current.lines.append(line.mid(4));
        } else {
            // Inside a 213 reply, "213-x" is kept as "x", while "226 y" has another code and is
            // kept whole.
            m_current.lines.append(code == m_current.code ? line.mid(4) : line);
            return;
        }
    }
    m_replies.append(std::exchange(m_current, ServerReply()));
    m_currentBytes = 0;
    m_inReply = false;
}

ServerReply ReplyParser::takeReply()
{
    // The queue must not be empty, so hasReply() has to be checked first.
    return m_replies.takeFirst();
}

QByteArray ReplyParser::takeTelnetAnswer()
{
    return std::exchange(m_answer, QByteArray());
}

void ReplyParser::reset()
{
    *this = ReplyParser();
}

QString serverText(const QByteArray& bytes)
{
    QString text;
    if (validUtf8(bytes, &text))
        return text;
    return QString::fromLatin1(bytes);
}

QString serverListing(const QByteArray& bytes)
{
    QString text;
    if (validUtf8(bytes, &text))
        return text;
    text.reserve(bytes.size());
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        end = end < 0 ? bytes.size() : end + 1;
        // The byte 0x0A is never part of a multi-byte UTF-8 character, so cutting after it splits
        // none.
        text += serverText(bytes.mid(start, end - start));
        start = end;
    }
    return text;
}

} // namespace tolvex
