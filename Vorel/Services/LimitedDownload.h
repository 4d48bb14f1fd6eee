#pragma once

#include <QByteArray>
#include <QFile>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace vorel {

// The end of a download: the body (or, for a download into a file, nothing
// but success), else why it failed in words the user can read.
struct DownloadResult {
    bool ok = false;
    QByteArray body;
    QString failure;
};

// One GET that never takes more than it was allowed: every address it goes
// to, the first and each redirect's, must pass `allowed`; the answer must
// be 2xx; an announced length above the limit is refused before reading,
// and the body is cut off as soon as it passes the limit. The body is kept
// in memory, or written into `filePath` (created new) when one is given.
// Runs on the thread that starts it, without blocking; the result arrives
// once, unless the context is destroyed first.
class LimitedDownload : public QObject {
    Q_OBJECT

public:
    struct Options {
        qint64 limit = 0;
        std::function<bool(const QUrl&)> allowed;
        QString filePath;
        int timeoutMilliseconds = 15000;
        bool ignoreLocalCache = false;
    };

    static void start(QNetworkAccessManager& manager, const QUrl& url, Options options, QObject* context,
        std::function<void(const DownloadResult&)> done);

    static constexpr int maxRedirects = 5;

    ~LimitedDownload() override;

private:
    LimitedDownload(QNetworkAccessManager& manager, Options options, QObject* context,
        std::function<void(const DownloadResult&)> done);
    void get(const QUrl& url);
    void stopTransfer();
    void onHeaders();
    void onReadyRead();
    void onFinished();
    void fail(const QString& why);
    void succeed();

    QNetworkAccessManager& m_manager;
    Options m_options;
    std::function<void(const DownloadResult&)> m_done;
    QPointer<QNetworkReply> m_reply;
    int m_hops = 0;
    bool m_headersChecked = false;
    bool m_over = false;
    qint64 m_received = 0;
    QByteArray m_body;
    std::unique_ptr<QFile> m_file;
};

} // namespace vorel
