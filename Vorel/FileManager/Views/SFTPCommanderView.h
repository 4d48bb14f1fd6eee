#pragma once

#include "Core/SSHConnection.h"

#include <QWidget>

#include <memory>

namespace vorel {

class SFTPCommanderContent;
class SFTPCommanderModel;
class SessionHost;

// The file-manager window of one saved connection. It owns its model,
// connects when shown (only from idle: a failed model waits for Retry) and
// disconnects when closed.
class SFTPCommanderView : public QWidget {
    Q_OBJECT
public:
    explicit SFTPCommanderView(const SSHConnection& connection, QWidget* parent = nullptr);
    // For tests and the application: a model made elsewhere.
    explicit SFTPCommanderView(std::unique_ptr<SFTPCommanderModel> model, QWidget* parent = nullptr);
    ~SFTPCommanderView() override;

    SFTPCommanderModel& model() const { return *model_; }
    SFTPCommanderContent* content() const { return content_; }

    // "SFTP — " and the connection's title.
    static QString titleFor(const SSHConnection& connection);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<SFTPCommanderModel> model_;
    SFTPCommanderContent* content_;
};

} // namespace vorel
