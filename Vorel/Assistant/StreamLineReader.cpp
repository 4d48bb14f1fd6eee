/*
 * Bytes of an unfinished line wait in m_pending between calls of feed(); after an overflow feed()
 * returns no more lines. With room enough, "ab\r\ncd" gives "ab" and "" and keeps "cd".
 */
#include "Assistant/StreamLineReader.h"

namespace vorel {

QList<QByteArray> StreamLineReader::feed(QByteArrayView bytes)
{
    QList<QByteArray> lines;
    if (m_overflowed) return lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n' && bytes[i] != '\r') continue;
        m_pending += bytes.sliced(start, i - start);
        // Leaves the overlong line in m_pending, so the checks below mark the overflow; lines
        // completed earlier in this call are still returned.
        if (m_pending.size() > m_maxLine) break;
        lines << m_pending;
        m_pending.clear();
        start = i + 1;
    }
    if (m_pending.size() <= m_maxLine) m_pending += bytes.sliced(start);
    if (m_pending.size() > m_maxLine) {
        m_overflowed = true;
        m_pending = QByteArray();
    }
    return lines;
}

QByteArray StreamLineReader::takeRest()
{
    QByteArray rest;
    rest.swap(m_pending);
    return rest;
}

} // namespace vorel
