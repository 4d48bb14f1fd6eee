#include "Services/LimitedDownload.h"
#include "support/LocalHttpServer.h"
#include "support/QtTrustedHttps.h"
#include "tests/Sessions/SessionTestSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace vorel::test {
namespace {

// A download whose owner goes away mid-transfer (a what's-new card scrolled
// out of view) stops at once: no result, no transfer left running unread
// inside the network manager, no partial file.
TEST(LimitedDownload, StopsWhenItsContextGoesAway)
{
    HttpRoute stalled;
    stalled.path = "/stalled.bin";
    stalled.chunks = {std::string(1000, 'x')};
    stalled.holdOpenSeconds = 60;
    LocalHttpServer server({stalled}, trustedHttps());
    QTemporaryDir folder;
    QNetworkAccessManager manager;
    LimitedDownload::Options options;
    options.limit = 1 << 20;
    options.filePath = folder.filePath(QStringLiteral("partial.bin"));
    auto context = std::make_unique<QObject>();
    bool done = false;
    LimitedDownload::start(manager, QUrl(QString::fromStdString(server.url("/stalled.bin"))), options, context.get(),
        [&done](const DownloadResult&) { done = true; });
    // The answer has begun: its headers are in and the file is open.
    ASSERT_TRUE(pumpUntil([&] {
        const auto replies = manager.findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly);
        return replies.size() == 1 && replies.front()->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
            && QFileInfo::exists(options.filePath);
    }));

    context.reset();
    // Deletions asked for with deleteLater are carried out here, as the
    // event loop would.
    EXPECT_TRUE(pumpUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return manager.findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly).isEmpty();
    }));
    EXPECT_FALSE(QFileInfo::exists(options.filePath));
    EXPECT_FALSE(done);
}

} // namespace
} // namespace vorel::test
