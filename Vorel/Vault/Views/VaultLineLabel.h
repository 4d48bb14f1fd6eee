#pragma once

#include <QLabel>

namespace vorel {

// One line of plain text that ends in "…" when it does not fit. Text from
// outside (names, user names, addresses) is never read as markup here.
class VaultLineLabel : public QLabel {
    Q_OBJECT

public:
    explicit VaultLineLabel(QWidget* parent = nullptr);

    // The whole text; text() gives what is drawn.
    void setFullText(const QString& text);
    const QString& fullText() const { return m_full; }

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString m_full;
};

} // namespace vorel
