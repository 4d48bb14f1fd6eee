#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace vorel {

// What a remote-desktop session shows while there is no picture: the
// connection's name and address, the status text (red for a failure,
// orange otherwise) and, after a failure, Reconnect.
class RDPStatusScreen : public QWidget {
    Q_OBJECT

public:
    explicit RDPStatusScreen(QWidget* parent = nullptr);

    void show(const QString& title, const QString& endpoint, const QString& status, bool failed);

    QLabel* titleLabel() const { return title_; }
    QLabel* endpointLabel() const { return endpoint_; }
    QLabel* statusLabel() const { return status_; }
    QPushButton* reconnectButton() const { return reconnect_; }

    static bool isFailureText(const QString& status);
    static QColor statusColor(const QString& status);

Q_SIGNALS:
    void reconnectRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_;
    QLabel* endpoint_;
    QLabel* status_;
    QPushButton* reconnect_;
};

} // namespace vorel
