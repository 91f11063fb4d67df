// The reply parser must give the same replies and Telnet answers however the
// bytes are cut into reads. The first byte picks the cut sizes.

#include "session/hylafax/replyparser.h"

#include <cstdint>
#include <cstdlib>

namespace {

struct Outcome
{
    QList<tolvex::ServerReply> replies;
    QByteArray telnet;
};

Outcome run(const QByteArray& bytes, int chunk)
{
    Outcome out;
    tolvex::ReplyParser parser;
    for (qsizetype pos = 0; pos < bytes.size(); pos += chunk) {
        parser.feed(bytes.mid(pos, chunk));
        while (parser.hasReply())
            out.replies.append(parser.takeReply());
        out.telnet += parser.takeTelnetAnswer();
    }
    return out;
}

bool same(const Outcome& a, const Outcome& b)
{
    if (a.telnet != b.telnet || a.replies.size() != b.replies.size())
        return false;
    for (qsizetype i = 0; i < a.replies.size(); ++i) {
        if (a.replies[i].code != b.replies[i].code || a.replies[i].lines != b.replies[i].lines)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int chunk = 1 + data[0] % 17;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const Outcome whole = run(bytes, int(qMax<qsizetype>(1, bytes.size())));
    if (!same(whole, run(bytes, chunk)) || !same(whole, run(bytes, 1)))
        std::abort();
    for (const auto& reply : whole.replies) {
        if (reply.lines.isEmpty())
            std::abort();
        (void)tolvex::serverText(reply.finalText());
    }
    (void)tolvex::serverListing(bytes);
    return 0;
}
