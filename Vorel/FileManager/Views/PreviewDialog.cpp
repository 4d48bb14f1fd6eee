/*
 * Shows one file or one sentence in a window that is reused, with files read on a pool thread.
 * showFile and showNotice each raise a generation counter, so a read that ends after a newer
 * request is dropped. Otherwise its result goes to display, which fills the matching page and then
 * emits contentShown. Until that happens the window keeps the earlier content under the new title.
 */
#include "FileManager/Views/PreviewDialog.h"

#include "FileManager/Views/CommanderRows.h"

#include <QApplication>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace vorel {

PreviewDialog& PreviewDialog::shared()
{
    // Owned by the application object, so it goes before Qt does.
    static QPointer<PreviewDialog> instance;
    // The pointer turns null by itself once the dialog is deleted, so a dangling window is never
    // returned.
    if (!instance) {
        instance = new PreviewDialog;
        // Closing only hides the window, and the next file reopens the same one.
        instance->setAttribute(Qt::WA_DeleteOnClose, false);
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, instance, &QObject::deleteLater);
    }
    return *instance;
}

PreviewDialog::PreviewDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Preview"));
    resize(720, 540);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    text_ = new QPlainTextEdit(pages_);
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    pages_->addWidget(text_);
    imageScroll_ = new QScrollArea(pages_);
    imageScroll_->setAlignment(Qt::AlignCenter);
    image_ = new QLabel(imageScroll_);
    image_->setAlignment(Qt::AlignCenter);
    imageScroll_->setWidget(image_);
    // The label fills the viewport, which centres a small image, while the pixmap's size still
    // brings scroll bars for a large one.
    imageScroll_->setWidgetResizable(true);
    pages_->addWidget(imageScroll_);
    notice_ = new QLabel(pages_);
    notice_->setTextFormat(Qt::PlainText);
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setWordWrap(true);
    pages_->addWidget(notice_);
    column->addWidget(pages_, 1);
    footer_ = new QLabel(this);
    footer_->setTextFormat(Qt::PlainText);
    footer_->setContentsMargins(10, 4, 10, 6);
    footer_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(footer_);
}

void PreviewDialog::present(const QString& name)
{
    setWindowTitle(CommanderRows::oneLine(name));
    // A window already on screen only changes its title: it is not raised and does not take the
    // focus again.
    if (isVisible()) return;
    show();
    raise();
    activateWindow();
}

void PreviewDialog::showNotice(const QString& name, const QString& sentence)
{
    // Makes a read still running stale, so its result cannot replace the sentence.
    ++generation_;
    loading_ = false;
    path_.clear();
    present(name);
    display(PreviewContent::notice(sentence));
}

void PreviewDialog::showFile(const QString& path, const QString& name)
{
    // Each read keeps its own number. If A starts as 1 and B as 2, A's late result finds 1 != 2
    // and is dropped, and `loading_` stays true for B.
    const quint64 generation = ++generation_;
    loading_ = true;
    path_ = path;
    present(name.isEmpty() ? QFileInfo(path).fileName() : name);
    auto* watcher = new QFutureWatcher<PreviewContent>(this);
    connect(watcher, &QFutureWatcher<PreviewContent>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        // A later file has taken the window meanwhile.
        if (generation != generation_) return;
        loading_ = false;
        display(watcher->result());
    });
    // Set after connecting, so a quick read cannot finish unnoticed. The task holds a copy of the
    // path and touches no widget, because it runs off the main thread.
    watcher->setFuture(QtConcurrent::run([path] { return PreviewContent::load(path); }));
}

void PreviewDialog::display(const PreviewContent& content)
{
    content_ = content;
    // Only a truncated text sets the footer, so the line of an earlier file has to go first.
    footer_->clear();
    switch (content.kind) {
    case PreviewContent::Kind::text:
        text_->setPlainText(content.text);
        if (content.truncated) footer_->setText(tr("Showing the first 1 MiB of the file."));
        pages_->setCurrentWidget(text_);
        break;
    case PreviewContent::Kind::image:
        image_->setPixmap(QPixmap::fromImage(content.image));
        pages_->setCurrentWidget(imageScroll_);
        break;
    case PreviewContent::Kind::notice:
        notice_->setText(content.text);
        pages_->setCurrentWidget(notice_);
        break;
    }
    // Emitted last, so a listener finds `content_` and the visible page already up to date.
    Q_EMIT contentShown();
}

} // namespace vorel
