#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace vorel {

class KeyringWorker;

// The custom assistant service's key in the keyring (account "ai.custom.key").
// Every keyring call goes through the worker, never on the main thread.
// Saves are serialised: while one is on its way only the newest text waits
// behind it, so the last text typed is the one that stays.
class AIKeyStore : public QObject {
    Q_OBJECT

public:
    explicit AIKeyStore(KeyringWorker& keyring, QObject* parent = nullptr);

    static QString account() { return QStringLiteral("ai.custom.key"); }

    // Reads the key; loaded() follows (empty when there is none or it failed).
    void load();
    // Saves the text (empty: deletes the item).
    void save(const QString& text);
    bool saving() const { return m_inFlight; }

Q_SIGNALS:
    void loaded(const QString& key);
    void saveFailed(const QString& message);
    void saved();

private:
    void send(const QString& text);

    KeyringWorker& m_keyring;
    bool m_inFlight = false;
    std::optional<QString> m_next;
};

} // namespace vorel
