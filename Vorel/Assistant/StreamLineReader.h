#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace vorel {

// Cuts a byte stream into lines at line feeds and carriage returns (a
// carriage return and line feed give one line and an empty one), however the
// bytes were split into pieces. A line that grows past `maxLine` bytes
// without ending overflows: the reader stops and keeps nothing.
class StreamLineReader {
public:
    explicit StreamLineReader(qsizetype maxLine) : m_maxLine(maxLine) {}

    // The lines completed by these bytes, without their terminators.
    QList<QByteArray> feed(QByteArrayView bytes);
    // The unfinished last line, when the stream ends without a terminator.
    QByteArray takeRest();
    bool overflowed() const { return m_overflowed; }

private:
    qsizetype m_maxLine;
    QByteArray m_pending;
    bool m_overflowed = false;
};

} // namespace vorel
