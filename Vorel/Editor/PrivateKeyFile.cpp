/*
 * Reads a key file in steps from cheap to costly, each with its own message: the file's kind and
 * size, its bytes, its encoding, a look for a public key, and last a full parse. Every failure it
 * detects leaves as a PrivateKeyFileError with translated or parser-supplied text.
 */
#include "Editor/PrivateKeyFile.h"

#include "SSH/OpenSSHPrivateKeyFile.h"
#include "SSH/SSHKeyError.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace vorel {

namespace {

// Free functions have no QObject::tr, so the strings are looked up in the "ConnectionEditor"
// context by hand.
QString tr(const char* text)
{
    return QCoreApplication::translate("ConnectionEditor", text);
}

QString couldNotRead(const QString& reason)
{
    return tr("Couldn't read key file: ") + reason;
}

// Looks only at how the text begins, after leading white space. This runs before the parser, so
// that choosing the .pub file by mistake gets a helpful hint.
bool looksLikePublicKey(const QString& text)
{
    const QString start = text.trimmed();
    return start.startsWith(QLatin1String("ssh-")) || start.startsWith(QLatin1String("ecdsa-"))
        || start.startsWith(QLatin1String("sk-")) || start.startsWith(QLatin1String("---- BEGIN SSH2 PUBLIC KEY"));
}

} // namespace

QString readPrivateKeyFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists()) throw PrivateKeyFileError(couldNotRead(tr("The file does not exist.")));
    // A device or pipe could block the window or never end.
    if (!info.isFile()) throw PrivateKeyFileError(couldNotRead(tr("It is not a regular file.")));
    if (info.size() > maximumKeyFileSize)
        throw PrivateKeyFileError(tr("This file is larger than 64 KiB, too large to be a private key."));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw PrivateKeyFileError(couldNotRead(file.errorString()));
    // Read one byte past the cap, in case the file grew since it was measured.
    const QByteArray bytes = file.read(maximumKeyFileSize + 1);
    if (file.error() != QFileDevice::NoError) throw PrivateKeyFileError(couldNotRead(file.errorString()));
    if (bytes.size() > maximumKeyFileSize)
        throw PrivateKeyFileError(tr("This file is larger than 64 KiB, too large to be a private key."));

    // Stateless makes a character cut off at the end of the data an error, instead of holding it
    // back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) throw PrivateKeyFileError(couldNotRead(tr("The file is not UTF-8 text.")));

    if (looksLikePublicKey(text))
        throw PrivateKeyFileError(tr("This is a public key. Choose the private key file (the one without .pub)."));
    // The parsed key is thrown away; only its acceptance matters here.
    try {
        // Needs a name of its own because the view passed to the parser points into it.
        const QByteArray utf8 = text.toUtf8();
        (void)readOpenSSHPrivateKeyMaterial(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    } catch (const SSHKeyError& error) {
        throw PrivateKeyFileError(QString::fromStdString(error.localizedDescription()));
    }
    return text;
}

} // namespace vorel
