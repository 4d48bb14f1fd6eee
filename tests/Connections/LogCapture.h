/*
 * Replaces Qt's process-wide message handler with one that appends to a list, and restores the
 * former handler on destruction. The handler is a plain function, so it finds the object through a
 * static pointer, which holds one capture at a time.
 */
#pragma once

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

namespace vorel::test {

// Collects the log lines written while it lives.
class LogCapture {
public:
    LogCapture() { previous() = qInstallMessageHandler(&LogCapture::handle); current() = this; }
    ~LogCapture()
    {
        current() = nullptr;
        qInstallMessageHandler(previous());
    }
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        if (LogCapture* self = current()) {
            // Qt calls the handler on whichever thread logs, hence the lock.
            QMutexLocker lock(&self->m_mutex);
            self->m_lines.append(message);
        }
    }
    static LogCapture*& current()
    {
        static LogCapture* instance = nullptr;
        return instance;
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }

    mutable QMutex m_mutex;
    QStringList m_lines;
};

} // namespace vorel::test
