#pragma once

#include <QLabel>

namespace vorel {

// One key drawn as a small key cap: a short label on a rounded, lightly
// filled and outlined rectangle, at least 20 wide.
class KeyCap : public QLabel {
    Q_OBJECT

public:
    explicit KeyCap(const QString& label, QWidget* parent = nullptr);

    // The caps of a key combination, one per modifier (Ctrl, Shift, Alt, in
    // that order) and one for the key, with Qt's names.
    static QStringList labels(const QKeySequence& keys);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vorel
