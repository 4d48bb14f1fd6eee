#pragma once

#include <QWidget>

#include <memory>

namespace vorel {

class SFTPCommanderContent;
class TerminalSession;

// The file manager of one open session, shown in place of its terminal.
// The session owns the model and disconnects it when it closes; showing
// the view asks an SSH session to connect its files.
class SessionFilesView : public QWidget {
    Q_OBJECT
public:
    explicit SessionFilesView(std::shared_ptr<TerminalSession> session, QWidget* parent = nullptr);

    SFTPCommanderContent* content() const { return content_; }
    const std::shared_ptr<TerminalSession>& session() const { return session_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::shared_ptr<TerminalSession> session_;
    SFTPCommanderContent* content_;
};

} // namespace vorel
