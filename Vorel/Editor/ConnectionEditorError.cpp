/*
 * Builds the translated messages for the ways a save can fail, each paired with its kind and,
 * where single secrets were refused, with the set of those fields.
 */
#include "Editor/ConnectionEditorError.h"

#include "Core/KeyringWorker.h"

#include <QCoreApplication>
#include <QStringList>

namespace vorel {

namespace {

// The names are lower case because keyringRefused() puts them in the middle of a sentence.
QString fieldName(SecretField field)
{
    switch (field) {
    case SecretField::password: return QCoreApplication::translate("ConnectionEditor", "password");
    case SecretField::passphrase: return QCoreApplication::translate("ConnectionEditor", "passphrase");
    case SecretField::privateKey: return QCoreApplication::translate("ConnectionEditor", "private key");
    case SecretField::gatewayPassword: return QCoreApplication::translate("ConnectionEditor", "gateway password");
    }
    return {};
}

} // namespace

ConnectionEditorError ConnectionEditorError::keyringRefused(SecretFields fields)
{
    QStringList names;
    // Going through allSecretFields gives the names a fixed order, whatever order the flags were
    // set in. Two refused fields are joined as in "password, private key".
    for (SecretField field : allSecretFields)
        if (fields.testFlag(field)) names.append(fieldName(field));
    return ConnectionEditorError(
        Kind::keyringRefused, fields,
        QCoreApplication::translate("ConnectionEditor",
                                    "The keyring refused to update this connection's %1. Unlock the keyring and "
                                    "press Save again.")
            .arg(names.join(QStringLiteral(", "))));
}

// The set of fields is empty, since a missing answer does not tell which secret failed.
ConnectionEditorError ConnectionEditorError::keyringNoAnswer()
{
    return ConnectionEditorError(Kind::keyringNoAnswer, {}, KeyringWorker::noAnswerSentence());
}

ConnectionEditorError ConnectionEditorError::vaultRefused()
{
    return ConnectionEditorError(
        Kind::vaultRefused, {},
        QCoreApplication::translate("ConnectionEditor",
                                    "The keyring refused to store the password in the vault. Unlock the keyring and "
                                    "press Save again."));
}

} // namespace vorel
