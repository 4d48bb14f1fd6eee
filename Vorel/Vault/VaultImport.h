#pragma once

#include "Vault/VaultItem.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <exception>
#include <utility>

namespace vorel::VaultImport {

// The largest export file Vorel reads; a bigger one is refused unread.
inline constexpr qsizetype maximumFileSize = 50 * 1024 * 1024;
// Caps on what a file may hold, far above any real export, so that the work
// and memory an import costs stay near the file's own size: rows of a CSV
// file (its header included) or elements of a JSON "items" array; fields in
// one CSV row; characters in one field or one text that makes an item. A
// file beyond any of them is unreadable.
inline constexpr qsizetype maximumRows = 100'000;
inline constexpr qsizetype maximumFieldsPerRow = 1'000;
inline constexpr qsizetype maximumFieldLength = 64 * 1024;

// One CSV row: its fields' texts one after another and where each ends, so
// that an empty field costs four bytes rather than a string of its own.
class CsvRow {
public:
    CsvRow() = default;
    // `ends` holds, for each field in turn, the offset in `text` where it ends.
    CsvRow(QString text, QList<qint32> ends) : m_text(std::move(text)), m_ends(std::move(ends)) {}

    qsizetype size() const { return m_ends.size(); }
    QStringView field(qsizetype index) const;
    // Every field is empty.
    bool isBlank() const { return m_text.isEmpty(); }

private:
    QString m_text;
    QList<qint32> m_ends;
};

// One login or secure note taken from another password manager's export.
// Every text is kept exactly as the export holds it.
struct Item {
    QString name;
    QString username;
    QString password; // a password, or the text of a secure note
    QString url;
    QString totp;     // a base32 seed or an "otpauth://" link, as exported
    QString folder;   // a name, or levels joined by "/" or "\"
    VaultKind kind = VaultKind::password;

    bool operator==(const Item&) const = default;
};

// Why an export could not be read; description() is the text to show.
class Failure : public std::exception {
public:
    enum class Case { unreadable, encryptedExport, nothingFound };

    explicit Failure(Case failureCase) : m_case(failureCase) {}
    Case failureCase() const { return m_case; }
    QString description() const;
    const char* what() const noexcept override;

private:
    Case m_case;
};

// The entry point: a leading byte-order mark is dropped, then JSON (the text
// starts with "{" or "[") or CSV is chosen. Throws Failure; nothingFound when
// the chosen parser finds no item. Bytes beyond maximumFileSize are unreadable.
QList<Item> parse(const QByteArray& bytes);
// An export object with "items" and "folders".
QList<Item> parseJSON(const QByteArray& bytes);
// A header row naming the columns, then one row per login; UTF-8, else
// ISO 8859-1.
QList<Item> parseCSV(const QByteArray& bytes);
// The rows of a CSV text: quoted fields may hold commas, line breaks and
// doubled quotes; CR LF ends a row like LF. Throws Failure (unreadable) as
// soon as the text goes beyond a cap.
QList<CsvRow> csvRows(const QString& text);

} // namespace vorel::VaultImport
