/*
 * Carries out one size-limited GET as an object that hangs on its context and deletes itself when
 * finished. Each hop goes through get, whose reply signals lead to the header check, then to the
 * body, and end in either fail or succeed. m_over marks that an end was reached and turns later
 * signals into no-ops, while m_headersChecked keeps body bytes from being read before the status
 * of the current hop was accepted.
 */
#include "Services/LimitedDownload.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace vorel {

// No one holds the object: it is freed by fail, by succeed or with its context. When the first
// address is refused, done runs before start returns.
void LimitedDownload::start(QNetworkAccessManager& manager, const QUrl& url, Options options, QObject* context,
    std::function<void(const DownloadResult&)> done)
{
    auto* download = new LimitedDownload(manager, std::move(options), context, std::move(done));
    download->get(url);
}

LimitedDownload::LimitedDownload(QNetworkAccessManager& manager, Options options, QObject* context,
    std::function<void(const DownloadResult&)> done)
    : QObject(context)
    , m_manager(manager)
    , m_options(std::move(options))
    , m_done(std::move(done))
{
}

LimitedDownload::~LimitedDownload()
{
    // Its context went away first: the transfer stops instead of running on,
    // unread, inside the network manager; a partial file goes too.
    if (m_over) return;
    stopTransfer();
}

// Stops the transfer and removes what was written of the file.
void LimitedDownload::stopTransfer()
{
    // Disconnecting comes first because abort emits finished at once, and in the destructor m_over
    // is still false, so onFinished would run on a dying object. The pointer is null if the
    // network manager, which owns its replies, went first.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    if (m_file) {
        m_file->close();
        m_file->remove();
    }
}

void LimitedDownload::get(const QUrl& url)
{
    if (m_options.allowed && !m_options.allowed(url)) {
        fail(m_hops == 0 ? tr("The address is not allowed.") : tr("The server redirected to an address that is not allowed."));
        return;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(m_options.timeoutMilliseconds);
    if (m_options.ignoreLocalCache)
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Each hop has its own status to check, so a redirect starts again from false.
    m_headersChecked = false;
    m_reply = m_manager.get(request);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &LimitedDownload::onHeaders);
    connect(m_reply, &QNetworkReply::readyRead, this, &LimitedDownload::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &LimitedDownload::onFinished);
}

void LimitedDownload::onHeaders()
{
    if (m_over || m_headersChecked || !m_reply) return;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return;
    m_headersChecked = true;
    const int code = status.toInt();
    if (code >= 300 && code < 400) {
        const QUrl location = m_reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        QNetworkReply* reply = m_reply;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        // Counts this redirect before comparing: the fifth is still followed, the sixth fails.
        if (!location.isValid() || ++m_hops > maxRedirects) {
            fail(tr("The server redirected too often."));
            return;
        }
        get(reply->url().resolved(location));
        return;
    }
    if (code < 200 || code >= 300) {
        fail(tr("The server answered with status %1.").arg(code));
        return;
    }
    // The announced length may be missing, so this only refuses early; onReadyRead counts the real
    // bytes. A length equal to the limit passes.
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > m_options.limit) {
        fail(tr("The download is larger than allowed."));
        return;
    }
    if (!m_options.filePath.isEmpty()) {
        m_file = std::make_unique<QFile>(m_options.filePath);
        if (!m_file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            fail(tr("The download could not be stored: %1").arg(m_file->errorString()));
            return;
        }
    } else {
        // Reserves at most 64 KiB, so a large limit does not claim its memory before any data has
        // arrived.
        m_body.reserve(qsizetype(std::min<qint64>(m_options.limit, 65536)));
    }
}

void LimitedDownload::onReadyRead()
{
    // Data may be signalled before the headers were handled. If this call follows a redirect,
    // m_headersChecked is false again and the next line leaves the new reply unread.
    onHeaders();
    if (m_over || !m_reply || !m_headersChecked) return;
    const QByteArray chunk = m_reply->readAll();
    m_received += chunk.size();
    // Tested before the chunk is stored, so neither the file nor m_body grows past the limit.
    if (m_received > m_options.limit) {
        fail(tr("The download is larger than allowed."));
        return;
    }
    if (m_file) {
        if (m_file->write(chunk) != chunk.size()) fail(tr("The download could not be stored: %1").arg(m_file->errorString()));
    } else {
        m_body.append(chunk);
    }
}

void LimitedDownload::onFinished()
{
    if (m_over || !m_reply) return;
    if (m_reply->error() != QNetworkReply::NoError) {
        fail(m_reply->errorString());
        return;
    }
    // Picks up bytes that are still unread at the end. This can fail in turn, hence the second
    // look at m_over.
    onReadyRead();
    if (m_over) return;
    if (!m_headersChecked) {
        fail(tr("The server sent no answer."));
        return;
    }
    succeed();
}

void LimitedDownload::fail(const QString& why)
{
    if (m_over) return;
    m_over = true;
    stopTransfer();
    // The callback is moved out and the deletion queued before the call, since done may destroy
    // the context and this object with it; no member is touched afterwards.
    auto done = std::move(m_done);
    deleteLater();
    if (done) done(DownloadResult{false, {}, why});
}

void LimitedDownload::succeed()
{
    // From here on the destructor leaves the finished file in place.
    m_over = true;
    m_reply->deleteLater();
    // QFile buffers writes, so a full disk may show only at this flush; the download then counts
    // as failed.
    if (m_file && !m_file->flush()) {
        m_file->remove();
        auto done = std::move(m_done);
        deleteLater();
        if (done) done(DownloadResult{false, {}, tr("The download could not be stored.")});
        return;
    }
    if (m_file) m_file->close();
    auto done = std::move(m_done);
    deleteLater();
    if (done) done(DownloadResult{true, std::move(m_body), {}});
}

} // namespace vorel
