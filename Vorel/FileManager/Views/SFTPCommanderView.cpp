/*
 * Ties one model's connection to a window's life: showing an idle window connects, closing it
 * disconnects. All visible content sits in a single child widget that works on the same model by
 * reference.
 */
#include "FileManager/Views/SFTPCommanderView.h"

#include "FileManager/SFTPCommanderModel.h"
#include "FileManager/Views/SFTPCommanderContent.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace vorel {

SFTPCommanderView::SFTPCommanderView(const SSHConnection& connection, QWidget* parent)
    : SFTPCommanderView(std::make_unique<SFTPCommanderModel>(connection), parent)
{
}

// The model must not be null, since it is dereferenced at once for the title.
SFTPCommanderView::SFTPCommanderView(std::unique_ptr<SFTPCommanderModel> model, QWidget* parent)
    : QWidget(parent)
    , model_(std::move(model))
{
    setWindowTitle(titleFor(model_->connection()));
    setMinimumSize(860, 520);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    content_ = new SFTPCommanderContent(*model_, this);
    column->addWidget(content_);
}

// Members are destroyed right after this body, but QWidget deletes its children only later, in its
// own destructor. Left to that, the content would outlive the model it refers to.
SFTPCommanderView::~SFTPCommanderView()
{
    // The content's widgets go before the model they read.
    delete content_;
}

QString SFTPCommanderView::titleFor(const SSHConnection& connection)
{
    return QStringLiteral("SFTP — ") + connection.displayTitle();
}

void SFTPCommanderView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only a new or closed window connects: a failed one waits for Retry.
    if (model_->phase().is(SFTPCommanderModel::Phase::Case::idle)) model_->connectIfNeeded();
}

void SFTPCommanderView::closeEvent(QCloseEvent* event)
{
    model_->disconnect();
    QWidget::closeEvent(event);
}

} // namespace vorel
