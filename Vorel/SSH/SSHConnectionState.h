#pragma once

#include <QString>

#include <optional>

namespace vorel {

// The state of a session's connection, whatever its kind.
struct SSHConnectionState {
    enum class Case { disconnected, failed, idle, connecting, connected };

    Case value = Case::idle;
    // The reason of `disconnected` (optional) or the message of `failed`.
    std::optional<QString> text;

    static SSHConnectionState idle() { return {Case::idle, std::nullopt}; }
    static SSHConnectionState connecting() { return {Case::connecting, std::nullopt}; }
    static SSHConnectionState connected() { return {Case::connected, std::nullopt}; }
    static SSHConnectionState failed(const QString& message) { return {Case::failed, message}; }
    static SSHConnectionState disconnected(std::optional<QString> reason = std::nullopt)
    {
        return {Case::disconnected, std::move(reason)};
    }

    bool is(Case c) const { return value == c; }
    bool operator==(const SSHConnectionState&) const = default;
    // "disconnected", "failed", "idle", "connecting", "connected".
    QString caseName() const;
};

} // namespace vorel
