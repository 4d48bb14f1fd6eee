#pragma once

#include <QFrame>

namespace vorel {

// The card that tells, once, how to get out of full screen. "Got it"
// stores its dismissal; until then every full-screen window shows it.
class RDPFullScreenHint : public QFrame {
    Q_OBJECT

public:
    static inline const QString dismissedKey = QStringLiteral("vorel.hint.rdpFullScreen.1.4.3");

    explicit RDPFullScreenHint(QWidget* parent = nullptr);
    static bool dismissed();
    void dismiss();
};

} // namespace vorel
