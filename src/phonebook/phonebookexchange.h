// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Phone-book entries to and from the files other programs exchange contacts
// in: CSV with a header row (separator and encoding detected: UTF-16 with or
// without a byte-order mark, UTF-8, else Windows-1252) and vCard 3.0/4.0
// (2.1 read as well, quoted-printable included).
//
// Mapping onto the entry's fields: 0 name (CSV "Name", vCard FN), 1 fax
// number ("Fax number", TEL of type fax), 2 recipient ("Recipient", N),
// 3 company ("Company", ORG), 4 location ("Location", ADR locality),
// 5 voice number ("Voice number", another TEL), 6 remarks ("Remarks", NOTE),
// 7 the fine-resolution flag ("Fine resolution", X-TOLVEX-FINE).

#include "phonebook/AddressBook.h"

#include <QStringList>
#include <array>
#include <vector>

namespace tolvex {

using EntryTexts = std::array<QString, ADDRESS_FIELDS>;

struct ImportedEntry
{
    QString where; // "line 4", "vCard 2 (Ann Lee)": names the entry in reports
    EntryTexts fields;
};

struct [[nodiscard]] ImportResult
{
    bool refused = false;
    QString error; // why nothing of the file can be taken
    std::vector<ImportedEntry> entries;
    QStringList skipped; // one reason per entry not taken, naming it
};

enum class ExchangeFormat
{
    Csv,
    VCard
};

// vCard for a .vcf/.vcard name or content that starts like one, else CSV.
ExchangeFormat exchangeFormatOf(const QString& path, const QByteArray& content);

// Contact files are small; a larger one is not a contact file.
constexpr qint64 MAX_CONTACT_FILE_BYTES = 64 * 1024 * 1024;

struct ContactFile
{
    QByteArray content;
    QString refusal;   // why the file is not taken ("it is not a regular file")
    QString readError; // the system's reason when it could not be read
};

// Reads a contact file: only a regular file (a FIFO or device never blocks
// or floods the reader), and at most maxBytes of it.
ContactFile readContactFile(const QString& path, qint64 maxBytes = MAX_CONTACT_FILE_BYTES);

// Reads and parses the file at path; safe to run on any thread.
struct ContactFileImport
{
    ContactFile file;
    ImportResult result;
};
ContactFileImport importContactFile(const QString& path);

ImportResult importCsv(const QByteArray& content);
ImportResult importVCard(const QByteArray& content);
ImportResult importContacts(ExchangeFormat format, const QByteArray& content);

// UTF-8 with a byte-order mark (what spreadsheet programs recognise), CRLF.
QByteArray exportCsv(const std::vector<EntryTexts>& entries);
// vCard 3.0, UTF-8, CRLF, long lines folded.
QByteArray exportVCard(const std::vector<EntryTexts>& entries);
QByteArray exportContacts(ExchangeFormat format, const std::vector<EntryTexts>& entries);

// Adds the imported entries to the book; an entry the book cannot hold (full,
// "|" in a field, a character its encoding lacks) is left out with a reason
// added to skipped. Line breaks in a field become blanks. Returns how many
// were added.
int addImportedEntries(AddressBook& book, const std::vector<ImportedEntry>& entries,
                       QStringList& skipped);

// The held entries as texts, for an export.
std::vector<EntryTexts> entriesOf(const AddressBook& book);

} // namespace tolvex
