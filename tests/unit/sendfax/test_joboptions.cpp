// SPDX-License-Identifier: GPL-3.0-or-later
// The job parameters that follow from the send options, the splitting of a
// fax number field into recipients, and the options kept as settings.

#include "sendfax/joboptions.h"
#include "settings/hive.h"
#include "settings/registry.h"
#include "settings/settings.h"

#include <QTest>
#include <QTimeZone>

using namespace tolvex;

// Compares what the option code returns with literal expected values, mostly through Qt Test data
// tables. A slot ending in _data fills a table, and the slot of the same name without the suffix
// runs once per row, reading its columns by name with QFETCH. Parameter lists are flattened to
// text and held against one shared default list, so order counts as much as content. The settings
// tests build their own in-memory registry inside the slot, so no row sees what another wrote. The
// metatype declarations let the two types travel as column values.
Q_DECLARE_METATYPE(tolvex::JobOptions)
Q_DECLARE_METATYPE(tolvex::Resolution)

namespace {

// Joins name and value with a bar, so a parameter named "FROMUSER " with value "tester" becomes
// "FROMUSER |tester". A blank that belongs to the name stays visible and is compared too.
QStringList texts(const QList<JobParameter>& params)
{
    QStringList out;
    for (const JobParameter& p : params)
        out << p.name + QLatin1Char('|') + p.value;
    return out;
}

// The parameters expected from default options, user "tester" and number "0100". Tests patch
// entries by position: LASTTIME is index 1 and NOTIFY is index 6, the last. Adding or moving an
// entry means adjusting those places as well.
const QStringList DEFAULT_HEAD{
    "FROMUSER |tester", "LASTTIME|000300",  "MAXDIALS|12",         "MAXTRIES|3",
    "SCHEDPRI|127",     "DIALSTRING |0100", "NOTIFY|done+requeue",
};

} // namespace

// Qt Test finds the tests through the private slots, so a new test must be declared there, and a
// table slot must keep the exact name of its test plus _data.
class TestJobOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parameters_data();
    void parameters();
    void notifyAddressKeepsItsPlace();
    void killTime_data();
    void killTime();
    void sendTimeIsGmt();
    void recipients_data();
    void recipients();
    void recipientResolution_data();
    void recipientResolution();
    void keptAsSettings();
    void unusableSettingsGiveDefaults_data();
    void unusableSettingsGiveDefaults();
};

void TestJobOptions::parameters_data()
{
    QTest::addColumn<JobOptions>("options");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("defaults: the fixed parameters, nothing more") << JobOptions{} << DEFAULT_HEAD;

    JobOptions o;
    // 50 hours are 2 days and 2 hours, written as two digits each for days, hours and minutes:
    // 020200.
    o.killHours = 50;
    o.maxDials = 20;
    o.maxTries = 5;
    o.notification = Notification::None;
    QTest::newRow("designed parameters take the chosen values in place")
        << o << QStringList{"FROMUSER |tester", "LASTTIME|020200",  "MAXDIALS|20", "MAXTRIES|5",
                            "SCHEDPRI|127",     "DIALSTRING |0100", "NOTIFY|none"};

    for (auto [n, text] :
         {std::pair{Notification::Done, "done"}, std::pair{Notification::Requeued, "requeue"}}) {
        JobOptions notify;
        notify.notification = n;
        QStringList expected = DEFAULT_HEAD;
        // NOTIFY closes the default list, so replacing the last entry swaps just the notification
        // word.
        expected.last() = QStringLiteral("NOTIFY|") + QLatin1String(text);
        QTest::newRow(text) << notify << expected;
    }

    JobOptions fine;
    fine.resolution = Resolution::Fine;
    // VRES is appended only for fine resolution; the defaults row above proves that normal
    // resolution adds nothing.
    QTest::newRow("fine resolution") << fine << DEFAULT_HEAD + QStringList{"VRES|196"};

    JobOptions later;
    later.sendTime = QDateTime(QDate(2031, 7, 4), QTime(9, 30), QTimeZone::utc());
    later.killHours = 5;
    QStringList laterHead = DEFAULT_HEAD;
    // Five hours give 000500. The value is expected both here at its usual place and once more
    // after SENDTIME, so a send time makes LASTTIME appear twice.
    laterHead[1] = QStringLiteral("LASTTIME|000500");
    QTest::newRow("send time, then the kill time again to count from it")
        << later << laterHead + QStringList{"SENDTIME|203107040930", "LASTTIME|000500"};

    for (auto [size, w, l] :
         {std::tuple{PageSize::A4, "209", "296"}, std::tuple{PageSize::Letter, "215", "279"},
          std::tuple{PageSize::Legal, "215", "355"}}) {
        JobOptions page;
        // Sizes are whole millimetres. Letter, 215.9 x 279.4, is expected as 215 x 279, and A4 as
        // 209 x 296, one below its nominal 210 x 297. Both lines follow the default list, which
        // has no page entries itself.
        page.pageSize = size;
        QTest::addRow("page size %s x %s", w, l)
            << page
            << DEFAULT_HEAD + QStringList{QStringLiteral("PAGEWIDTH|") + QLatin1String(w),
                                          QStringLiteral("PAGELENGTH|") + QLatin1String(l)};
    }
}

void TestJobOptions::parameters()
{
    QFETCH(JobOptions, options);
    QFETCH(QStringList, expected);
    // The empty last argument is the notify address; with none given, no NOTIFYADDR entry may
    // appear.
    QCOMPARE(texts(jobParameters(options, QStringLiteral("tester"), QStringLiteral("0100"), {})),
             expected);
}

void TestJobOptions::notifyAddressKeepsItsPlace()
{
    JobOptions o;
    o.resolution = Resolution::Fine;
    const QStringList got = texts(jobParameters(o, QStringLiteral("tester"), QStringLiteral("0100"),
                                                QStringLiteral("me@example.org")));
    QStringList expected = DEFAULT_HEAD;
    // Index 6 puts the address after DIALSTRING and directly before NOTIFY, while VRES still goes
    // to the end. Appending the address instead would fail the comparison.
    expected.insert(6, QStringLiteral("NOTIFYADDR |me@example.org"));
    expected << QStringLiteral("VRES|196");
    QCOMPARE(got, expected);
}

void TestJobOptions::killTime_data()
{
    QTest::addColumn<int>("hours");
    QTest::addColumn<QString>("text");
    QTest::newRow("3 h") << 3 << "000300";
    QTest::newRow("one day") << 24 << "010000";
    QTest::newRow("one day and one hour") << 25 << "010100";
    // 992300 is 99 days and 23 hours, or 2399 hours, the most that two day digits can hold with
    // whole hours. The 5000 in the next row must end at the same text rather than spill into a
    // third day digit.
    QTest::newRow("largest") << JobOptions::MAX_KILL_HOURS << "992300";
    QTest::newRow("above the largest is clipped") << 5000 << "992300";
}

void TestJobOptions::killTime()
{
    QFETCH(int, hours);
    QFETCH(QString, text);
    QCOMPARE(killTimeText(hours), text);
}

void TestJobOptions::sendTimeIsGmt()
{
    // 10:15 in Berlin in summer is 08:15 GMT; the server reads the digits as GMT.
    const QDateTime berlin(QDate(2030, 6, 1), QTime(10, 15),
                           QTimeZone(QByteArrayLiteral("Europe/Berlin")));
    QCOMPARE(sendTimeText(berlin), QStringLiteral("203006010815"));
}

void TestJobOptions::recipients_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("numbers");
    // Blanks around a lone number are kept, whereas the parts of a separated list are trimmed.
    QTest::newRow("one number stays exactly as typed")
        << " +1 555 0100 " << QStringList{" +1 555 0100 "};
    QTest::newRow("empty field: one empty number") << "" << QStringList{""};
    QTest::newRow("picked from the book")
        << "0100; 0200; 0300" << QStringList{"0100", "0200", "0300"};
    QTest::newRow("typed without blanks") << "0100;0200" << QStringList{"0100", "0200"};
    // The second 0100 is dropped after trimming, and the first occurrence decides the order.
    QTest::newRow("empty parts and repeats dropped")
        << "0100;; 0200 ;0100; " << QStringList{"0100", "0200"};
    // When nothing is left after dropping empty parts, the untouched text comes back as the single
    // entry, so the caller still gets one recipient, just as for an empty field.
    QTest::newRow("separators only") << " ; ; " << QStringList{" ; ; "};
}

void TestJobOptions::recipients()
{
    QFETCH(QString, text);
    QFETCH(QStringList, numbers);
    QCOMPARE(splitRecipients(text), numbers);
}

void TestJobOptions::recipientResolution_data()
{
    QTest::addColumn<Resolution>("chosen");
    QTest::addColumn<int>("entry"); // -1: typed by hand, 0: normal entry, 1: fine entry
    QTest::addColumn<Resolution>("expected");

    QTest::newRow("typed, normal chosen") << Resolution::Normal << -1 << Resolution::Normal;
    QTest::newRow("typed, fine chosen") << Resolution::Fine << -1 << Resolution::Fine;
    QTest::newRow("normal entry, normal chosen") << Resolution::Normal << 0 << Resolution::Normal;
    // Fine wins from either side: an entry can raise the chosen resolution but never lower it.
    QTest::newRow("fine entry raises normal") << Resolution::Normal << 1 << Resolution::Fine;
    QTest::newRow("normal entry keeps fine") << Resolution::Fine << 0 << Resolution::Fine;
    QTest::newRow("fine entry, fine chosen") << Resolution::Fine << 1 << Resolution::Fine;
}

void TestJobOptions::recipientResolution()
{
    QFETCH(Resolution, chosen);
    QFETCH(int, entry);
    QFETCH(Resolution, expected);
    // Stays empty for -1, which is how a number typed by hand is told apart from a book entry that
    // is not fine.
    std::optional<Recipient> picked;
    if (entry >= 0) {
        picked = Recipient{};
        picked->number = QStringLiteral("0100");
        picked->fine = entry == 1;
    }
    // The namespace is needed because the plain name would find the test slot of this class
    // instead of the function under test.
    QCOMPARE(tolvex::recipientResolution(chosen, picked), expected);
}

void TestJobOptions::keptAsSettings()
{
    MemoryHive user;
    MemoryHive machine;
    Registry registry(user, machine);
    // With nothing stored yet, loading must equal a default-constructed object.
    QCOMPARE(JobOptions::load(registry), JobOptions{});

    JobOptions o;
    // The kept fields get values meant to differ from the defaults, since a field left at its
    // default would pass even if it were never saved.
    o.resolution = Resolution::Fine;
    o.killHours = 30;
    o.maxTries = 7;
    o.maxDials = 40;
    o.notification = Notification::Requeued;
    o.pageSize = PageSize::Letter;
    o.coverPage = true;
    o.coverTemplate = QStringLiteral("/home/me/cover.html");
    o.sendTime = QDateTime::currentDateTime();
    o.coverSubject = QStringLiteral("Offer");
    o.coverComment = QStringLiteral("See attached");
    o.save(registry);

    // The choices for one fax are not kept.
    JobOptions expected = o;
    expected.sendTime.reset();
    expected.coverSubject.clear();
    expected.coverComment.clear();
    QCOMPARE(JobOptions::load(registry), expected);
    // Checks the stored word itself, because a save and load that agreed on a different spelling
    // would pass the comparison above.
    QCOMPARE(keyValueText(*registry.ReadKeyValue(RootKey::HKEY_CURRENT_USER, SETTINGS_KEY,
                                                 QStringLiteral("notify"))),
             QStringLiteral("requeue"));
}

void TestJobOptions::unusableSettingsGiveDefaults_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    // Each row holds one setting name with one value that must be refused, either out of range or
    // not a known word.
    QTest::newRow("resolution") << "resolution"
                                << "300";
    QTest::newRow("kill time zero") << "killtime"
                                    << "0";
    QTest::newRow("kill time text") << "killtime"
                                    << "soon";
    QTest::newRow("tries above the range") << "maxtries"
                                           << "1000";
    QTest::newRow("dials negative") << "maxdials"
                                    << "-2";
    QTest::newRow("notify") << "notify"
                            << "always";
    QTest::newRow("page size") << "pagesize"
                               << "A0";
    QTest::newRow("cover page") << "coverpage"
                                << "yes";
}

void TestJobOptions::unusableSettingsGiveDefaults()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    MemoryHive user;
    MemoryHive machine;
    Registry registry(user, machine);
    // The key is created first, so that the value has a place to be written to.
    registry.CreateKey(RootKey::HKEY_CURRENT_USER, SETTINGS_KEY);
    registry.WriteKeyValue(RootKey::HKEY_CURRENT_USER, SETTINGS_KEY, name, value);
    // Comparing the whole object shows that the bad value falls back to its default and leaves the
    // other options alone.
    QCOMPARE(JobOptions::load(registry), JobOptions{});
}

// Runs the slots under a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestJobOptions)
#include "test_joboptions.moc"
