#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace vorel {

// Every secret of the application lives in the system keyring as one item
// per account under this one service name. These functions are the only way
// the rest of the application reaches it. They keep no state, log nothing,
// never prompt the user to unlock the keyring, and may be called from any
// thread (they block on the keyring daemon).

inline const QString keychainServiceName = QStringLiteral("com.kestrix.vorel");

// Stored beside each item; never part of a lookup, so saving with another
// class updates the same item and moves it to the new class.
enum class KeychainAccessibility { afterFirstUnlock, whenUnlockedThisDeviceOnly };

// A read tells an item that is there, one that is not, and one that could not
// be read (locked keyring, denied access, no Secret Service, bytes that are
// not UTF-8) apart: callers must never treat a failure as "no secret".
struct KeychainRead {
    enum class Status { found, notFound, failed };
    Status status = Status::notFound;
    QString value; // the secret when found, else empty

    bool found() const { return status == Status::found; }
    bool failed() const { return status == Status::failed; }
    // The value, or nothing when not found or failed.
    std::optional<QString> text() const { return found() ? std::optional<QString>(value) : std::nullopt; }
};

// Whether an item is there, learnt from its attributes alone: neither its
// value nor an unlock is needed, so a locked keyring still answers. Failed
// only when the keyring itself could not be asked.
struct KeychainPresence {
    enum class Status { present, absent, failed };
    Status status = Status::failed;
    std::optional<QDateTime> modified; // when present and the keyring keeps it
};

KeychainRead keychainRead(const QString& account);
// Updates the item or adds it when there is none. An empty value deletes the
// item and reports the delete's own result. False leaves the keyring unchanged.
bool keychainSave(const QString& value, const QString& account, KeychainAccessibility accessibility);
// True when the item is gone afterwards (a missing item counts as success).
bool keychainDelete(const QString& account);
// The item's last modification, in whole seconds; nothing when there is no
// item or it cannot be read.
std::optional<QDateTime> keychainModificationDate(const QString& account);

} // namespace vorel
