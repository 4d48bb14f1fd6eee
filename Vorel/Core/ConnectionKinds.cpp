/*
 * Turns enum values into menu titles: a switch picks the English text, which is then looked up in
 * the translation context named after the enum.
 */
#include "Core/ConnectionKinds.h"

#include <QCoreApplication>

namespace vorel {

QString title(TabColor color)
{
    // The starting key covers a value outside the enum. Leaving out a default case lets the
    // compiler warn about an enumerator without a title.
    const char* key = "No color";
    switch (color) {
    case TabColor::none: key = "No color"; break;
    case TabColor::red: key = "Red"; break;
    case TabColor::orange: key = "Orange"; break;
    case TabColor::yellow: key = "Yellow"; break;
    case TabColor::green: key = "Green"; break;
    case TabColor::blue: key = "Blue"; break;
    case TabColor::purple: key = "Purple"; break;
    case TabColor::gray: key = "Gray"; break;
    }
    return QCoreApplication::translate("TabColor", key);
}

QString title(SSHAuthType type)
{
    const char* key = "Password";
    switch (type) {
    case SSHAuthType::systemKey: key = "This computer SSH Key"; break;
    case SSHAuthType::password: key = "Password"; break;
    case SSHAuthType::privateKey: key = "Private Key"; break;
    }
    return QCoreApplication::translate("SSHAuthType", key);
}

} // namespace vorel
