#include "Core/ConnectionStore.h"

namespace vorel {

ConnectionStore::ConnectionStore(QObject* parent) : QObject(parent) {}

} // namespace vorel
