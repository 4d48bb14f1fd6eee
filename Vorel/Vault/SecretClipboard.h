#pragma once

#include <QObject>
#include <QString>

#include <chrono>

class QTimer;

namespace vorel {

// Puts secrets and one-time codes on the system clipboard and takes them off
// again: after the interval, unless something else has been copied since,
// and at quit. Qt gives no change count, so this keeps its own: a generation
// number that every change of the clipboard (ours or another program's)
// moves on. Main thread only; needs a GUI application.
class SecretClipboard : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultInterval{30'000};
    // "Copied to clipboard — cleared in 30 seconds".
    static QString toastText();
    static constexpr double toastSeconds = 2.0;

    explicit SecretClipboard(std::chrono::milliseconds interval = defaultInterval, QObject* parent = nullptr);
    // Takes a copy of ours that is still on the clipboard off it.
    ~SecretClipboard() override;

    // Plain text, marked for clipboard managers as a secret they should not
    // keep (x-kde-passwordManagerHint), removed after the interval unless the
    // clipboard changed meanwhile. Asks for the toast.
    void copySecretWithTimeout(const QString& text);
    // Removes the last copy when it is still what the clipboard holds.
    void clearIfStillOurs();

    quint64 generation() const { return m_generation; }

Q_SIGNALS:
    // The application shows it as its toast, for toastSeconds.
    void toastRequested(const QString& text, double seconds);

private:
    std::chrono::milliseconds m_interval;
    quint64 m_generation = 0;
    quint64 m_ourGeneration = 0; // 0: nothing of ours was copied
};

} // namespace vorel
