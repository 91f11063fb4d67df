// SPDX-License-Identifier: GPL-3.0-or-later
// The reply parser must give the same replies, Telnet answers and limit
// errors however the bytes are cut into reads. The first byte picks the cut
// sizes.
//
// One limit depends on the reader, not on the cut: at most so many complete
// replies may wait untaken. A reader that takes them after every read never
// meets it where one that reads everything first does, so the cuts are
// compared twice: taking replies only at the end (then everything,
// the cap's error included, must be the same), and taking them after every
// read (then what the capped run gave must come first, unchanged).

#include "session/hylafax/replyparser.h"

#include <cstdint>
#include <cstdlib>

namespace {

struct Outcome
{
    QList<tolvex::ServerReply> replies;
    QByteArray telnet;
    QString overflow;
};

Outcome run(const QByteArray& bytes, int chunk, bool takeAfterEachRead)
{
    Outcome out;
    tolvex::ReplyParser parser;
    const auto take = [&] {
        while (parser.hasReply())
            out.replies.append(parser.takeReply());
        out.telnet += parser.takeTelnetAnswer();
    };
    for (qsizetype pos = 0; pos < bytes.size(); pos += chunk) {
        parser.feed(bytes.mid(pos, chunk));
        if (takeAfterEachRead)
            take();
    }
    take();
    out.overflow = parser.overflow();
    return out;
}

bool sameReply(const tolvex::ServerReply& a, const tolvex::ServerReply& b)
{
    return a.code == b.code && a.lines == b.lines;
}

// a's replies and answers are the first of b's.
bool startsWith(const Outcome& b, const Outcome& a)
{
    if (!b.telnet.startsWith(a.telnet) || b.replies.size() < a.replies.size())
        return false;
    for (qsizetype i = 0; i < a.replies.size(); ++i) {
        if (!sameReply(a.replies[i], b.replies[i]))
            return false;
    }
    return true;
}

bool same(const Outcome& a, const Outcome& b)
{
    return a.overflow == b.overflow && a.replies.size() == b.replies.size() && startsWith(b, a) &&
           a.telnet == b.telnet;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int chunk = 1 + data[0] % 17;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const Outcome whole = run(bytes, int(qMax<qsizetype>(1, bytes.size())), false);
    const bool capped = whole.overflow == QLatin1String("replies");
    for (const int cut : {chunk, 1}) {
        if (!same(whole, run(bytes, cut, false)))
            std::abort();
        const Outcome eager = run(bytes, cut, true);
        if (capped ? !startsWith(eager, whole) : !same(whole, eager))
            std::abort();
    }
    for (const auto& reply : whole.replies) {
        if (reply.lines.isEmpty())
            std::abort();
        (void)tolvex::serverText(reply.finalText());
    }
    (void)tolvex::serverListing(bytes);
    return 0;
}
