#pragma once

#include <QString>

#include <stdexcept>

namespace vorel {

// Why a chosen key file cannot be used; the text is shown under the key row.
class PrivateKeyFileError : public std::runtime_error {
public:
    explicit PrivateKeyFileError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString& localizedDescription() const { return m_text; }

private:
    QString m_text;
};

// Reads a private-key file chosen by the user and checks that a session can
// sign in with it: a regular file of at most 64 KiB, UTF-8 text, an
// unencrypted OpenSSH private key of a supported type. Returns the text
// exactly as read; throws PrivateKeyFileError otherwise.
QString readPrivateKeyFile(const QString& path);

inline constexpr qint64 maximumKeyFileSize = 64 * 1024;

} // namespace vorel
