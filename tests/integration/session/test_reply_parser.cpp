// SPDX-License-Identifier: GPL-3.0-or-later
// Reply framing on byte strings, without a server.

#include "session/hylafax/hylafaxconnection.h"
#include "session/hylafax/replyparser.h"

#include <QTest>

using tolvex::ReplyParser;
using tolvex::ServerReply;

namespace {

// Every byte goes in before the first reply is taken out, so the parser has to queue finished
// replies in order. A reply still incomplete at the end of the input is simply missing from the
// result. With byteByByte each feed call carries one byte, which makes the parser keep its state
// between calls.
QList<ServerReply> parseAll(const QByteArray& bytes, bool byteByByte = false)
{
    ReplyParser parser;
    if (byteByByte) {
        for (const char c : bytes)
            parser.feed(QByteArray(1, c));
    } else {
        parser.feed(bytes);
    }
    QList<ServerReply> replies;
    while (parser.hasReply())
        replies.append(parser.takeReply());
    return replies;
}

// Flattens the replies into one string, so a single comparison covers their number, codes and line
// breaks: lines are joined by | and replies by a spaced slash. Code 213 with lines a and b gives
// 213:a|b. Latin-1 maps each byte to one character, so a 0xFF byte stays visible.
QString describe(const QList<ServerReply>& replies)
{
    QStringList parts;
    for (const ServerReply& r : replies) {
        QStringList lines;
        for (const QByteArray& l : r.lines)
            lines.append(QString::fromLatin1(l));
        parts.append(QString::number(r.code) + QLatin1Char(':') + lines.join(QLatin1Char('|')));
    }
    return parts.join(QLatin1String(" / "));
}

} // namespace

class TestReplyParser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void framing_data();
    void framing();
    void partialLineWaits();
    void telnetOptionsAreRefused();
    void textDecoding();
    void serverAddresses_data();
    void serverAddresses();
    void quotedValues();
};

void TestReplyParser::framing_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("expected");

    QTest::newRow("one line") << QByteArray("200 Type set to Image.\r\n")
                              << "200:Type set to Image.";
    // A line feed alone ends a line, and a code with nothing after it is still a complete reply.
    // Both replies hold one empty line, hence nothing after the colon.
    QTest::newRow("bare LF and empty value") << QByteArray("213 \n213\r\n") << "213: / 213:";
    QTest::newRow("1xx before greeting")
        << QByteArray("130 Warning, client address mismatch.\r\n"
                      "220 vm server (HylaFAX (tm) Version 6.0.7) ready.\r\n")
        << "130:Warning, client address mismatch. / "
           "220:vm server (HylaFAX (tm) Version 6.0.7) ready.";
    // The final line counts as a line of the reply too, and the code with its hyphen or space is
    // cut from each.
    QTest::newRow("code on every line")
        << QByteArray("213-PS docq/doc3.ps.4\r\n213-TIFF docq/doc4.tif.4\r\n"
                      "213 End of documents.\r\n")
        << "213:PS docq/doc3.ps.4|TIFF docq/doc4.tif.4|End of documents.";
    // Lines without the code keep their leading spaces. The 213 inside the TOUSER line is not at
    // its start and has no effect on framing.
    QTest::newRow("lines without code inside")
        << QByteArray("217-Job state: jobid 5 groupid 5\r\n    DIALSTRING: 555\r\n"
                      "    TOUSER: 213 Smith\r\n217 End of job 5 state.\r\n")
        << "217:Job state: jobid 5 groupid 5|    DIALSTRING: 555|    TOUSER: 213 Smith|"
           "End of job 5 state.";
    // Inside a 211 reply only 211 followed by a space ends it, so the 200 line stays as text with
    // its code in place.
    QTest::newRow("another code does not end it")
        << QByteArray("211-Status\r\n200 not the end\r\n211-more\r\n211 End of status\r\n")
        << "211:Status|200 not the end|more|End of status";
    QTest::newRow("shutdown notice before a one-line reply")
        << QByteArray("200-Server going down at 18:00\r\n200-Please log off\r\n"
                      "200 Command okay.\r\n")
        << "200:Server going down at 18:00|Please log off|Command okay.";
    QTest::newRow("421 then nothing")
        << QByteArray("421 Timeout (900 seconds): closing control connection.\r\n")
        << "421:Timeout (900 seconds): closing control connection.";
    QTest::newRow("two pipelined replies")
        << QByteArray("200 Type set to Image.\r\n200 Mode set to Stream.\r\n")
        << "200:Type set to Image. / 200:Mode set to Stream.";
    // 2000 starts with three digits, but a fourth follows instead of a space or hyphen. Such lines
    // are not dropped: they are kept in front of the next real reply, which supplies the code 250.
    QTest::newRow("not a code: 4 digits, letters")
        << QByteArray("2000 x\r\nabc\r\n250 ok\r\n") << "250:2000 x|abc|ok";
    // The literals are split before the b because a hex escape takes in every hex digit that
    // follows it, and b is one.
    QTest::newRow("doubled IAC is one 0xFF") << QByteArray("213 a\xff\xff"
                                                           "b\r\n")
                                             << QString::fromLatin1("213:a\xff"
                                                                    "b");
}

void TestReplyParser::framing()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, expected);
    QCOMPARE(describe(parseAll(input)), expected);
    // Arrival in single bytes changes nothing.
    QCOMPARE(describe(parseAll(input, true)), expected);
}

void TestReplyParser::partialLineWaits()
{
    ReplyParser parser;
    // The first line is complete here, but the reply is not, since its closing line stops in the
    // middle of a word.
    parser.feed("213-PS docq/doc1.ps.5\r\n213 End of doc");
    QVERIFY(!parser.hasReply());
    parser.feed("uments.\r");
    // The carriage return alone does not finish the line; the line feed does.
    QVERIFY(!parser.hasReply());
    parser.feed("\n");
    QVERIFY(parser.hasReply());
    const ServerReply reply = parser.takeReply();
    QCOMPARE(reply.code, 213);
    QVERIFY(reply.isMultiLine());
    QCOMPARE(reply.finalText(), QByteArray("End of documents."));
    QVERIFY(!parser.hasReply());
}

void TestReplyParser::telnetOptionsAreRefused()
{
    ReplyParser parser;
    // IAC DO 1, IAC WILL 3, IAC IP, IAC SB ... IAC SE, then the reply.
    parser.feed(QByteArray("\xff\xfd\x01\xff\xfb\x03\xff\xf4\xff\xfa\x18\x01\xff\xf0"
                           "200 ok\r\n"));
    // DO 1 is answered with WONT 1 (FD becomes FC) and WILL 3 with DONT 3 (FB becomes FE). The
    // interrupt and the subnegotiation get no answer.
    QCOMPARE(parser.takeTelnetAnswer(), QByteArray("\xff\xfc\x01\xff\xfe\x03"));
    // Taking the answer empties it, so the same refusal is not sent twice.
    QCOMPARE(parser.takeTelnetAnswer(), QByteArray());
    QVERIFY(parser.hasReply());
    QCOMPARE(parser.takeReply().finalText(), QByteArray("ok"));
}

void TestReplyParser::textDecoding()
{
    QCOMPARE(tolvex::serverText("caf\xc3\xa9"), QStringLiteral("caf\u00e9"));
    // A lone E9 is not valid UTF-8, so the text is read as Latin-1 and gives the same word.
    QCOMPARE(tolvex::serverText("caf\xe9"), QStringLiteral("caf\u00e9"));
    // Line by line: one Latin-1 line leaves the UTF-8 ones alone, ends kept.
    QCOMPARE(tolvex::serverListing("M\xc3\xbcller\r\nM\xfcller\r\n"),
             QStringLiteral("M\u00fcller\r\nM\u00fcller\r\n"));
}

void TestReplyParser::serverAddresses_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    QTest::newRow("name") << "faxhost" << true << "faxhost" << 4559;
    QTest::newRow("name and port") << " faxhost:14559 " << true << "faxhost" << 14559;
    QTest::newRow("IPv6 in brackets") << "[::1]:4560" << true << "::1" << 4560;
    QTest::newRow("IPv6 in brackets, no port") << "[fe80::1]" << true << "fe80::1" << 4559;
    // Without brackets, the last group of an IPv6 address is not split off as a port.
    QTest::newRow("bare IPv6") << "::1" << true << "::1" << 4559;
    QTest::newRow("empty") << "" << false << "" << 0;
    QTest::newRow("port 0") << "faxhost:0" << false << "" << 0;
    // One above the largest 16-bit value; cut down to quint16 it would become 0.
    QTest::newRow("port too big") << "faxhost:65536" << false << "" << 0;
    QTest::newRow("port not a number") << "faxhost:fax" << false << "" << 0;
    QTest::newRow("empty port") << "faxhost:" << false << "" << 0;
    QTest::newRow("unclosed bracket") << "[::1:4559" << false << "" << 0;
    QTest::newRow("junk after bracket") << "[::1]4559" << false << "" << 0;
}

void TestReplyParser::serverAddresses()
{
    QFETCH(QString, server);
    QFETCH(bool, valid);
    QFETCH(QString, host);
    QFETCH(int, port);
    QString gotHost;
    quint16 gotPort = 0;
    QCOMPARE(tolvex::HylafaxConnection::parseServer(server, &gotHost, &gotPort), valid);
    // For rejected input only the return value is checked; the host and port in those rows are
    // fillers.
    if (valid) {
        QCOMPARE(gotHost, host);
        QCOMPARE(int(gotPort), port);
    }
}

void TestReplyParser::quotedValues()
{
    using tolvex::HylafaxConnection;
    QCOMPARE(HylafaxConnection::quoted(QString()), QStringLiteral("\"\""));
    QCOMPARE(HylafaxConnection::quoted(QStringLiteral("  a  b ")), QStringLiteral("\"  a  b \""));
    // Quotes and backslashes each gain a backslash in front, so c:\x comes out as c:\\x.
    QCOMPARE(HylafaxConnection::quoted(QStringLiteral("say \"hi\" c:\\x")),
             QStringLiteral("\"say \\\"hi\\\" c:\\\\x\""));
}

// No application object is created, so a test added here cannot rely on an event loop.
QTEST_APPLESS_MAIN(TestReplyParser)
#include "test_reply_parser.moc"
