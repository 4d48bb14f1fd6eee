#include "FileManager/Views/SessionFilesView.h"

#include "FileManager/Views/SFTPCommanderContent.h"
#include "Sessions/TerminalSession.h"

#include <QApplication>
#include <QVBoxLayout>

namespace vorel {

SessionFilesView::SessionFilesView(std::shared_ptr<TerminalSession> session, QWidget* parent)
    : QWidget(parent)
    , session_(std::move(session))
{
    // The window's colours, not the terminal theme's around it: every role
    // is set, so none is taken from the terminal's page.
    QPalette colours = QApplication::palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = QPalette::ColorRole(role);
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            colours.setBrush(group, r, QApplication::palette().brush(group, r));
    }
    setPalette(colours);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    content_ = new SFTPCommanderContent(session_->sftp(), this);
    column->addWidget(content_);
}

void SessionFilesView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (session_->kind() != TerminalSession::Kind::ssh) return;
    // The connect belongs to the session: hiding the view does not stop it.
    session_->connectFiles();
}

} // namespace vorel
