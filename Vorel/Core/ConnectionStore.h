#pragma once

#include <QObject>

namespace vorel {

// The main-thread store of the saved connections, created once at start-up.
class ConnectionStore : public QObject {
    Q_OBJECT

public:
    explicit ConnectionStore(QObject* parent = nullptr);
};

} // namespace vorel
