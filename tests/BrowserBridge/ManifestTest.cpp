// The native-messaging manifests in the Linux browser folders of a private
// HOME and XDG config folder, written and removed by the bridge itself.
#include "BrowserBridge/BrowserBridge.h"
#include "Vault/VaultStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace vorel {
namespace {

QString config()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(Manifests, WrittenForInstalledBrowsersAndRemovedWhenIntegrationIsOff)
{
    VaultStore vault;
    // Nothing installed: nothing written, and the settings say so.
    BrowserBridge::start(&vault);
    EXPECT_EQ(BrowserBridge::manifestsWritten(), 0);
    EXPECT_EQ(BrowserBridge::problemText(), "Vorel found no supported browser to set up.");

    const QString firefox = QDir::homePath() + "/.mozilla/native-messaging-hosts/com.kestrix.vorel.json";
    const QString chromium = config() + "/chromium/NativeMessagingHosts/com.kestrix.vorel.json";
    const QString chrome = config() + "/google-chrome/NativeMessagingHosts/com.kestrix.vorel.json";
    QDir().mkpath(QDir::homePath() + "/.mozilla");
    QDir().mkpath(config() + "/chromium");
    QDir().mkpath(config() + "/google-chrome");
    // A browser whose manifest folder cannot be made: a file is in its way.
    write(config() + "/vivaldi/NativeMessagingHosts", "not a folder");

    BrowserBridge::setEnabled(true);
    EXPECT_EQ(BrowserBridge::manifestsWritten(), 3);
    ASSERT_EQ(BrowserBridge::manifestFailures().size(), 1);
    EXPECT_EQ(BrowserBridge::manifestFailures().first().directory, ".config/vivaldi/NativeMessagingHosts");
    EXPECT_EQ(BrowserBridge::problemText(), std::nullopt);

    const QByteArray chromiumText = read(chromium);
    const QJsonObject manifest = QJsonDocument::fromJson(chromiumText).object();
    EXPECT_EQ(manifest.value("path").toString(), BrowserBridge::hostProgramPath());
    EXPECT_EQ(manifest.value("type").toString(), "stdio");
    EXPECT_EQ(manifest.value("allowed_origins").toArray(),
              QJsonArray({"chrome-extension://hgfedcbahgfedcbahgfedcbahgfedcba/",
                          "chrome-extension://mlkjihgfedcbaponmlkjihgfedcbapon/"}));
    // Pretty-printed with the keys in order.
    EXPECT_LT(chromiumText.indexOf("allowed_origins"), chromiumText.indexOf("description"));
    EXPECT_LT(chromiumText.indexOf("name"), chromiumText.indexOf("path"));
    EXPECT_TRUE(chromiumText.contains('\n'));
    const QJsonObject firefoxManifest = QJsonDocument::fromJson(read(firefox)).object();
    EXPECT_TRUE(firefoxManifest.contains("allowed_extensions"));
    EXPECT_FALSE(firefoxManifest.contains("allowed_origins"));

    // Another copy of Vorel's manifest stays when ours go.
    const QByteArray foreign = R"({"name":"com.kestrix.vorel","path":"/opt/other/vorel-browser-proxy"})";
    write(chrome, foreign);
    BrowserBridge::setEnabled(false);
    EXPECT_FALSE(QFile::exists(firefox));
    EXPECT_FALSE(QFile::exists(chromium));
    EXPECT_EQ(read(chrome), foreign);
    EXPECT_EQ(BrowserBridge::problemText(), std::nullopt);
}

} // namespace
} // namespace vorel
