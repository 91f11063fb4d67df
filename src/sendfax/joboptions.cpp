// SPDX-License-Identifier: GPL-3.0-or-later
#include "sendfax/joboptions.h"

#include "settings/registry.h"
#include "settings/settings.h"

#include <QSet>
#include <QTimeZone>
#include <algorithm>

namespace tolvex {

namespace {

// Value names under the program's settings key.
const QString RESOLUTION = QStringLiteral("resolution");
const QString KILLTIME = QStringLiteral("killtime");
const QString MAXTRIES = QStringLiteral("maxtries");
const QString MAXDIALS = QStringLiteral("maxdials");
const QString NOTIFY = QStringLiteral("notify");
const QString PAGESIZE = QStringLiteral("pagesize");
const QString COVERPAGE = QStringLiteral("coverpage");
const QString COVERTEMPLATE = QStringLiteral("covertemplate");

// One row for each size that is sent to the server. ServerDefault has no row, and for that reason
// jobParameters adds no page parameters for it and save writes an empty name.
struct PageSizeInfo
{
    PageSize size;
    const char* name;
    int widthMm; // as the server's page size table gives them, whole mm
    int lengthMm;
};

constexpr PageSizeInfo PAGE_SIZES[] = {
    {PageSize::A4, "A4", 209, 296},
    {PageSize::Letter, "Letter", 215, 279},
    {PageSize::Legal, "Legal", 215, 355},
};

// Tells a missing value (nullopt) from an empty one, and trims blanks so that they do not spoil
// the comparisons in load.
std::optional<QString> stored(const Registry& registry, const QString& name)
{
    const auto value = registry.ReadKeyValue(RootKey::HKEY_CURRENT_USER, SETTINGS_KEY, name);
    if (!value)
        return std::nullopt;
    return keyValueText(*value).trimmed();
}

// A number out of range is replaced by the fallback, not clamped: a stored 300 for the tries,
// whose limit is 255, gives the default 3. Text that is not wholly a number, such as "12x", does
// the same.
int storedNumber(const Registry& registry, const QString& name, int fallback, int low, int high)
{
    const auto text = stored(registry, name);
    if (!text)
        return fallback;
    bool ok = false;
    const int n = text->toInt(&ok);
    return ok && n >= low && n <= high ? n : fallback;
}

} // namespace

QString killTimeText(int hours)
{
    // Keeps days and hours at two digits each: 50 hours give 020200 and the limit of 2399 hours
    // gives 992300, while 2400 would need three digits for the days.
    hours = std::clamp(hours, 0, JobOptions::MAX_KILL_HOURS);
    return QStringLiteral("%1%2")
               .arg(hours / 24, 2, 10, QLatin1Char('0'))
               .arg(hours % 24, 2, 10, QLatin1Char('0')) +
           QStringLiteral("00");
}

QString sendTimeText(const QDateTime& when)
{
    // The conversion can change the date as well: 00:30 on 1 March 2031 at UTC+1 becomes
    // 203102282330. Seconds are cut off.
    return when.toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyyMMddHHmm"));
}

// The words serve both as the NOTIFY parameter and as the stored setting that load compares with,
// so changing one also makes choices saved earlier unrecognisable.
QString notifyText(Notification notification)
{
    switch (notification) {
    case Notification::None:
        return QStringLiteral("none");
    case Notification::Done:
        return QStringLiteral("done");
    case Notification::Requeued:
        return QStringLiteral("requeue");
    case Notification::Both:
        // Leaves the switch for the return below it, which also gives a value outside the enum a
        // valid word.
        break;
    }
    return QStringLiteral("done+requeue");
}

QList<JobParameter> jobParameters(const JobOptions& options, const QString& user,
                                  const QString& number, const QString& emailAddress)
{
    // The blank at the end of some names does not reach the server twice: commandOverhead and
    // job_param_set both trim the name.
    QList<JobParameter> params{
        {QStringLiteral("FROMUSER "), user},
        {QStringLiteral("LASTTIME"), killTimeText(options.killHours)},
        {QStringLiteral("MAXDIALS"), QString::number(options.maxDials)},
        {QStringLiteral("MAXTRIES"), QString::number(options.maxTries)},
        {QStringLiteral("SCHEDPRI"), QStringLiteral("127")},
        {QStringLiteral("DIALSTRING "), number},
    };
    // Without an address only NOTIFYADDR is left out; NOTIFY still goes with the chosen word.
    if (!emailAddress.isEmpty())
        params.append({QStringLiteral("NOTIFYADDR "), emailAddress});
    params.append({QStringLiteral("NOTIFY"), notifyText(options.notification)});

    if (options.sendTime) {
        // The server counts the kill time from the send time only when it is
        // set after it: LASTTIME comes again.
        params.append({QStringLiteral("SENDTIME"), sendTimeText(*options.sendTime)});
        params.append({QStringLiteral("LASTTIME"), killTimeText(options.killHours)});
    }
    if (options.resolution == Resolution::Fine)
        params.append({QStringLiteral("VRES"), QStringLiteral("196")});
    for (const PageSizeInfo& info : PAGE_SIZES) {
        // No row matches ServerDefault, so neither dimension is sent then.
        if (info.size == options.pageSize) {
            params.append({QStringLiteral("PAGEWIDTH"), QString::number(info.widthMm)});
            params.append({QStringLiteral("PAGELENGTH"), QString::number(info.lengthMm)});
        }
    }
    return params;
}

namespace {
constexpr int MAX_COMMAND_LENGTH = 509;
// JPARM, the name, a blank and the value in double quotes.
int commandOverhead(const QString& name)
{
    // The 3 stands for the blank and the two quotes. For MAXDIALS the sum is 6 + 8 + 3 = 17, which
    // leaves 492 of the 509 bytes for the value.
    return int(QStringLiteral("JPARM ").size() + name.trimmed().toUtf8().size() + 3);
}
} // namespace

int maxParameterValue(const QString& name)
{
    return MAX_COMMAND_LENGTH - commandOverhead(name);
}

ParameterProblem parameterProblem(const JobParameter& parameter)
{
    // Measured in UTF-8 because the limit applies to the bytes sent: an accented letter such as é
    // counts as two.
    const QByteArray value = parameter.value.toUtf8();
    // A NUL character is reported as LineBreak too. This test comes before the length, so a value
    // with both problems gives LineBreak.
    if (value.contains('\r') || value.contains('\n') || value.contains('\0'))
        return ParameterProblem::LineBreak;
    // " and \ go escaped, one more character each.
    const qsizetype length = value.size() + value.count('"') + value.count('\\');
    return length > maxParameterValue(parameter.name) ? ParameterProblem::TooLong
                                                      : ParameterProblem::None;
}

Resolution recipientResolution(Resolution chosen, const std::optional<Recipient>& entry)
{
    if (entry && entry->fine)
        return Resolution::Fine;
    return chosen;
}

QStringList splitRecipients(const QString& text)
{
    if (!text.contains(QLatin1Char(';')))
        return {text};
    QStringList numbers;
    // The set only answers whether a number came before; the list keeps the order of first entry.
    // " 12; 34;;12" gives 12 and 34.
    QSet<QString> seen;
    for (const QString& part : text.split(QLatin1Char(';'))) {
        const QString number = part.trimmed();
        if (number.isEmpty() || seen.contains(number))
            continue;
        seen.insert(number);
        numbers << number;
    }
    // Nothing but separators: one number as typed, for the server to judge.
    if (numbers.isEmpty())
        return {text};
    return numbers;
}

JobOptions JobOptions::load(const Registry& registry)
{
    JobOptions o;
    if (stored(registry, RESOLUTION) == QLatin1String("196"))
        o.resolution = Resolution::Fine;
    // The member's own initial value is passed as the fallback, so the defaults are kept in one
    // place, the struct.
    o.killHours = storedNumber(registry, KILLTIME, o.killHours, 1, MAX_KILL_HOURS);
    o.maxTries = storedNumber(registry, MAXTRIES, o.maxTries, 1, MAX_ATTEMPTS);
    o.maxDials = storedNumber(registry, MAXDIALS, o.maxDials, 1, MAX_ATTEMPTS);
    if (const auto notify = stored(registry, NOTIFY)) {
        // Compares with the words save writes. An unknown word matches none and leaves the
        // default, Both.
        for (Notification n :
             {Notification::None, Notification::Done, Notification::Requeued, Notification::Both}) {
            if (notifyText(n) == *notify)
                o.notification = n;
        }
    }
    if (const auto size = stored(registry, PAGESIZE)) {
        // The empty name that save writes for ServerDefault matches no row, so the default stays.
        for (const PageSizeInfo& info : PAGE_SIZES) {
            if (size->compare(QLatin1String(info.name), Qt::CaseInsensitive) == 0)
                o.pageSize = info.size;
        }
    }
    o.coverPage = stored(registry, COVERPAGE) == QLatin1String("1");
    // Read without stored(), whose trimming would change a path that begins or ends with a blank.
    if (const auto path =
            registry.ReadKeyValue(RootKey::HKEY_CURRENT_USER, SETTINGS_KEY, COVERTEMPLATE))
        o.coverTemplate = keyValueText(*path);
    return o;
}

void JobOptions::save(Registry& registry) const
{
    // Stays empty for ServerDefault and is written all the same, so that a size saved earlier does
    // not come back at the next load.
    QString size;
    for (const PageSizeInfo& info : PAGE_SIZES) {
        if (info.size == pageSize)
            size = QLatin1String(info.name);
    }
    registry.batch([&] {
        // Comes before the writes, so that the key is there on the first save.
        registry.CreateKey(RootKey::HKEY_CURRENT_USER, SETTINGS_KEY);
        const auto write = [&](const QString& name, const QString& text) {
            registry.WriteKeyValue(RootKey::HKEY_CURRENT_USER, SETTINGS_KEY, name, text);
        };
        write(RESOLUTION,
              resolution == Resolution::Fine ? QStringLiteral("196") : QStringLiteral("98"));
        write(KILLTIME, QString::number(killHours));
        write(MAXTRIES, QString::number(maxTries));
        write(MAXDIALS, QString::number(maxDials));
        write(NOTIFY, notifyText(notification));
        write(PAGESIZE, size);
        write(COVERPAGE, coverPage ? QStringLiteral("1") : QStringLiteral("0"));
        write(COVERTEMPLATE, coverTemplate);
    });
}

} // namespace tolvex
