#pragma once

#include <QtGlobal>

namespace vorel::WhatsNew {

// A what's-new document; its cards come with the what's-new sheet.
struct Content {
    qint64 version = 0;
};

} // namespace vorel::WhatsNew
