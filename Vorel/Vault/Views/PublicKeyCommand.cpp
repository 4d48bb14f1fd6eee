/*
 * Checks that a text is a single OpenSSH public key line and turns it into a shell command that
 * appends it to authorized_keys. The builder trims the text, passes it through the check, and only
 * then encodes it byte by byte into the format string of printf. Because the check refuses control
 * characters and line separators, one command adds one key line.
 */
#include "Vault/Views/PublicKeyCommand.h"

#include "SSH/OpenSSHPrivateKeyFile.h"

#include <QByteArray>
#include <QStringList>

namespace vorel {

namespace {

bool isPrintable(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A complete pair is one character beyond 16 bits and is skipped whole, without a look at
        // its category.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate()) return false; // half a character: not valid UTF-8
        switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph: return false;
        default: break;
        }
    }
    return true;
}

bool plainByte(char byte)
{
    // Quotes, $, %, ! and the backslash are not listed, so they get escaped; left plain, they
    // could end the quoted script or be acted on by printf or a shell.
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
        || QByteArrayView("+/=@._,:- ").contains(byte);
}

} // namespace

bool PublicKeyCommand::isSingleKeyLine(const QString& line)
{
    if (line.isEmpty() || !isPrintable(line)) return false;
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 2) return false;
    const QString& type = words.at(0);
    if (!type.startsWith(QLatin1String("ssh-")) && !type.startsWith(QLatin1String("ecdsa-"))
        && !type.startsWith(QLatin1String("sk-")))
        return false;
    if (!openSSHFingerprint(line.toStdString())) return false;
    // The blob begins with its own type name, which must be the line's.
    const auto blob = QByteArray::fromBase64Encoding(words.at(1).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!blob || blob.decoded.size() < 4) return false;
    const QByteArray& bytes = blob.decoded;
    // The length is big-endian: 00 00 00 0b gives 11, the length of "ssh-ed25519".
    const quint32 length = (quint32(quint8(bytes[0])) << 24) | (quint32(quint8(bytes[1])) << 16)
        | (quint32(quint8(bytes[2])) << 8) | quint32(quint8(bytes[3]));
    if (length > quint32(bytes.size() - 4)) return false;
    return bytes.mid(4, qsizetype(length)) == type.toLatin1();
}

std::optional<QString> PublicKeyCommand::appendToAuthorizedKeys(const QString& publicKeyLine)
{
    const QString line = publicKeyLine.trimmed();
    if (!isSingleKeyLine(line)) return std::nullopt;
    QString format;
    // "é" is the UTF-8 bytes C3 A9 and becomes \303\251. Padding to three digits keeps a digit
    // that follows from being read as part of the escape.
    for (const char byte : line.toUtf8()) {
        if (plainByte(byte))
            format += QLatin1Char(byte);
        else
            format += QStringLiteral("\\%1").arg(uint(quint8(byte)), 3, 8, QLatin1Char('0'));
    }
    // The command substitution strips a trailing line feed, so the -n test holds only when the
    // file ends in some other byte; echo then finishes that line first.
    return QStringLiteral("sh -c 'mkdir -p ~/.ssh && chmod 700 ~/.ssh && f=~/.ssh/authorized_keys && "
                          "if [ -s \"$f\" ] && [ -n \"$(tail -c 1 \"$f\")\" ]; then echo >> \"$f\"; fi && "
                          "printf \"%1\\n\" >> \"$f\" && chmod 600 \"$f\"'")
        .arg(format);
}

} // namespace vorel
