#include "Assistant/HistoryFileFormat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vorel {

namespace {

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The texts of a JSON array's elements, one after the other, found without
// building the whole document: a large history is then held once as bytes
// and once as entries, never also as a document. Only the array's frame is
// checked here; each element's own text is left to the JSON parser, so a
// text splits into elements exactly when the whole is a well-formed array of
// well-formed elements.
class ArrayElements {
public:
    explicit ArrayElements(QByteArrayView text) : m_text(text)
    {
        if (m_text.startsWith("\xEF\xBB\xBF")) m_at = 3; // a byte-order mark, as the JSON parser allows
        skipSpace();
        if (!take('[')) {
            m_failed = true;
            return;
        }
        skipSpace();
        if (take(']')) finish();
    }

    // The closing bracket was reached and nothing but white space follows.
    bool whole() const { return m_done && !m_failed; }

    // The next element's text; none at the end of the array or when the
    // frame is broken (whole() tells which).
    std::optional<QByteArrayView> next()
    {
        if (m_failed || m_done) return std::nullopt;
        const qsizetype start = m_at;
        if (!skipValue()) {
            m_failed = true;
            return std::nullopt;
        }
        const QByteArrayView element = m_text.sliced(start, m_at - start);
        skipSpace();
        if (take(']')) {
            finish();
        } else if (!take(',')) {
            m_failed = true;
            return std::nullopt;
        } else {
            skipSpace();
        }
        return element;
    }

private:
    void skipSpace()
    {
        while (m_at < m_text.size() && isJsonSpace(m_text[m_at])) ++m_at;
    }

    bool take(char c)
    {
        if (m_at >= m_text.size() || m_text[m_at] != c) return false;
        ++m_at;
        return true;
    }

    // After the closing bracket only white space may follow.
    void finish()
    {
        m_done = true;
        skipSpace();
        if (m_at != m_text.size()) m_failed = true;
    }

    // Past one string, whose opening quote is at m_at.
    bool skipString()
    {
        for (++m_at; m_at < m_text.size(); ++m_at) {
            const char c = m_text[m_at];
            if (c == '\\') {
                ++m_at;
            } else if (c == '"') {
                ++m_at;
                return true;
            }
        }
        return false;
    }

    // Past one value: an object or array up to its matching bracket, a
    // string, or a bare word (number, true, false, null) up to the next
    // delimiter. Empty is no value.
    bool skipValue()
    {
        if (m_at >= m_text.size()) return false;
        const char first = m_text[m_at];
        if (first == '"') return skipString();
        if (first != '{' && first != '[') {
            const qsizetype start = m_at;
            while (m_at < m_text.size()) {
                const char c = m_text[m_at];
                if (isJsonSpace(c) || c == ',' || c == ']' || c == '}' || c == '[' || c == '{' || c == '"') break;
                ++m_at;
            }
            return m_at > start;
        }
        qsizetype depth = 0;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c == '"') {
                if (!skipString()) return false;
                continue;
            }
            ++m_at;
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0) return true;
            }
        }
        return false;
    }

    QByteArrayView m_text;
    qsizetype m_at = 0;
    bool m_failed = false;
    bool m_done = false;
};

// Whether `text` is one well-formed JSON value, and the value when it is.
std::optional<QJsonValue> parseValue(QByteArrayView text)
{
    QJsonParseError error;
    if (text.startsWith('{')) {
        // Parsed in place: the bytes are not copied.
        const QJsonDocument document
            = QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), text.size()), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
        return QJsonValue(document.object());
    }
    // Not an entry at all; only whether it is well-formed matters.
    const QJsonDocument document = QJsonDocument::fromJson("[" + text.toByteArray() + "]", &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return std::nullopt;
    return document.array().first();
}

} // namespace

HistoryFileFormat::LiveFile HistoryFileFormat::decodeLiveFile(QByteArrayView bytes)
{
    LiveFile file;
    ArrayElements elements(bytes);
    bool malformed = false;
    while (const std::optional<QByteArrayView> text = elements.next()) {
        const std::optional<QJsonValue> value = parseValue(*text);
        if (!value) {
            malformed = true;
            break;
        }
        try {
            file.entries << HistoryEntry::fromJson(json::asObject(*value, QStringLiteral("entry")), DateForm::iso8601);
        } catch (const JsonDecodeError&) {
            ++file.skipped;
        }
    }
    if (malformed || !elements.whole()) {
        // Not a well-formed array: nothing of it is taken.
        file.entries.clear();
        file.skipped = 1;
    }
    return file;
}

QByteArray HistoryFileFormat::encodeLiveFile(const QList<HistoryEntry>& entries)
{
    QJsonArray array;
    for (const HistoryEntry& entry : entries) array.append(entry.toJson(DateForm::iso8601));
    return json::encode(array);
}

std::optional<HistoryEntry> HistoryFileFormat::decodeArchiveLine(QByteArrayView line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    try {
        return HistoryEntry::fromJson(document.object(), DateForm::referenceSeconds);
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

QByteArray HistoryFileFormat::encodeArchiveLines(const QList<HistoryEntry>& batch)
{
    QByteArray lines;
    for (const HistoryEntry& entry : batch)
        lines += QJsonDocument(entry.toJson(DateForm::referenceSeconds)).toJson(QJsonDocument::Compact) + '\n';
    return lines;
}

} // namespace vorel
