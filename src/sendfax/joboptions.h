// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the send dialog's options choose for a job, and the job parameters
// that follow from them. With the defaults the parameters are exactly the
// fixed ones the dialog has always sent; a chosen option changes the value
// of its own parameter in place or adds parameters after NOTIFY.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolvex {

class Registry;

enum class Resolution
{
    Normal, // 98 lines per inch
    Fine    // 196 lines per inch
};

enum class Notification
{
    None,
    Done,
    Requeued,
    Both
};

enum class PageSize
{
    ServerDefault, // nothing sent: the server's own default
    A4,
    Letter,
    Legal
};

struct JobOptions
{
    Resolution resolution = Resolution::Normal;
    std::optional<QDateTime> sendTime; // none: send now
    int killHours = 3;
    int maxTries = 3;
    int maxDials = 12;
    Notification notification = Notification::Both;
    PageSize pageSize = PageSize::ServerDefault;
    bool coverPage = false;
    QString coverTemplate; // empty: the built-in template
    QString coverSubject;
    QString coverComment;

    static constexpr int MAX_KILL_HOURS = 99 * 24 + 23;
    static constexpr int MAX_ATTEMPTS = 255;

    bool operator==(const JobOptions&) const = default;

    // The options a user chose last time; defaults for missing or unusable
    // values. The send time and the cover's subject and comment belong to
    // one fax and are not kept.
    static JobOptions load(const Registry& registry);
    void save(Registry& registry) const;
};

struct JobParameter
{
    QString name;
    QString value;
    bool operator==(const JobParameter&) const = default;
};

// The parameters set on a new job before its documents, in order.
QList<JobParameter> jobParameters(const JobOptions& options, const QString& user,
                                  const QString& number, const QString& emailAddress);

// LASTTIME's relative DDHHMM form of a kill time in hours.
QString killTimeText(int hours);
// SENDTIME's 12 GMT digits, YYYYMMDDHHMM.
QString sendTimeText(const QDateTime& when);
QString notifyText(Notification notification);

// A number picked from a phone book, with what its entry says of it.
struct Recipient
{
    QString number;
    QString name;    // the entry's name (field 0)
    QString contact; // fields 2 to 5: the recipient, company, location, voice number
    QString company;
    QString location;
    QString voice;
    bool fine = false; // field 7 is "1"
};

// The resolution of one recipient's job. A picked entry that asks for fine
// raises the chosen resolution for its own job; no entry lowers what the user
// chose, and the choice itself stays as it is.
Resolution recipientResolution(Resolution chosen, const std::optional<Recipient>& entry);

// The numbers of a fax number field. A text without ";" is one number,
// exactly as typed; otherwise the parts between ";" are trimmed, and empty
// parts and repeats are dropped (a text of separators only stays one number).
QStringList splitRecipients(const QString& text);

// Whether the fax server can take a parameter as one command: hfaxd reads a
// command line of at most 509 characters and would cut a longer one, or one
// holding a line break, into two commands.
enum class ParameterProblem
{
    None,
    TooLong,
    LineBreak
};
ParameterProblem parameterProblem(const JobParameter& parameter);
// The longest value (in UTF-8 bytes, without " or \) the server takes for
// the parameter name.
int maxParameterValue(const QString& name);

} // namespace tolvex
