#pragma once

#include <QObject>

namespace vorel {

// The main-thread store of the command history, created once at start-up.
class HistoryStore : public QObject {
    Q_OBJECT

public:
    explicit HistoryStore(QObject* parent = nullptr);
};

} // namespace vorel
