#pragma once

#include <QLabel>

namespace vorel {

// Plain text in at most a given number of lines at whatever width the layout
// gives: lines break between words where they can and anywhere inside a word
// that is wider than the line (a command often is one long word), and the last
// line ends in "…" when text is left over. The label asks for little width,
// so a long text never makes its row wider than the panel.
class ClampedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ClampedLabel(int maxLines, QWidget* parent = nullptr);

    // The whole text; text() gives the lines drawn.
    void setFullText(const QString& text);
    const QString& fullText() const { return m_full; }
    bool isClamped() const { return m_clamped; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Lines {
        QStringList lines;
        bool clamped = false;
    };
    Lines layOut(int width) const;
    void refill();

    int m_maxLines;
    QString m_full;
    bool m_clamped = false;
};

} // namespace vorel
