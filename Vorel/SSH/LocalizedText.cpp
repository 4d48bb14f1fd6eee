#include "SSH/LocalizedText.h"

#include <QCoreApplication>

namespace vorel {

std::string localizedText(const char* english)
{
    return QCoreApplication::translate("Vorel", english).toStdString();
}

} // namespace vorel
