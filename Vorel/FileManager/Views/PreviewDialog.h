#pragma once

#include "FileManager/Views/PreviewContent.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;

namespace vorel {

// The preview: one window for the whole application that shows one file at
// a time; showing another file replaces the shown one in place. Files are
// read off the main thread.
class PreviewDialog : public QDialog {
    Q_OBJECT
public:
    // Made on first use; lives until the application ends.
    static PreviewDialog& shared();

    explicit PreviewDialog(QWidget* parent = nullptr);

    // Shows the file at `path` under `name` (its own file name when empty).
    void showFile(const QString& path, const QString& name = {});
    // Shows a sentence instead of a file.
    void showNotice(const QString& name, const QString& sentence);

    // What is shown now (after the read finished).
    const PreviewContent& content() const { return content_; }
    const QString& shownPath() const { return path_; }
    bool isLoading() const { return loading_; }
    QPlainTextEdit* textView() const { return text_; }
    QLabel* imageView() const { return image_; }
    QLabel* noticeView() const { return notice_; }

Q_SIGNALS:
    void contentShown();

private:
    void present(const QString& name);
    void display(const PreviewContent& content);

    QStackedWidget* pages_;
    QPlainTextEdit* text_;
    QScrollArea* imageScroll_;
    QLabel* image_;
    QLabel* notice_;
    QLabel* footer_;
    PreviewContent content_;
    QString path_;
    quint64 generation_ = 0;
    bool loading_ = false;
};

} // namespace vorel
