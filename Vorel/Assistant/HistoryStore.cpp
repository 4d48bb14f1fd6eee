#include "Assistant/HistoryStore.h"

namespace vorel {

HistoryStore::HistoryStore(QObject* parent) : QObject(parent) {}

} // namespace vorel
