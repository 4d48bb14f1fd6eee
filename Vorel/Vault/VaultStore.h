#pragma once

#include <QObject>

namespace vorel {

// The main-thread store of the vault entries, created once at start-up.
class VaultStore : public QObject {
    Q_OBJECT

public:
    explicit VaultStore(QObject* parent = nullptr);
};

} // namespace vorel
