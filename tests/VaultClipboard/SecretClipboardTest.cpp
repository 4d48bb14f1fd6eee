// The timed clipboard copy on a real X server, read and overwritten by
// another program (xclip) as a user's other applications would.
#include "Vault/SecretClipboard.h"
#include "support/SpinUntil.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

using namespace vorel;
using namespace vorel::test;
using namespace std::chrono_literals;

namespace {

constexpr auto interval = 300ms;

// What another program gets when it pastes (of the given type); the event
// loop runs meanwhile, since the answer may have to come from this process.
QString paste(const QString& type = QStringLiteral("UTF8_STRING"))
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                          QStringLiteral("clipboard"), QStringLiteral("-t"), type});
    spinUntil([&] { return xclip.state() == QProcess::NotRunning; }, 20000);
    if (xclip.exitStatus() != QProcess::NormalExit || xclip.exitCode() != 0) return QStringLiteral("<nothing>");
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

// Another program that copies text and keeps serving it until stopped.
std::unique_ptr<QProcess> copyElsewhere(const QByteArray& text)
{
    auto xclip = std::make_unique<QProcess>();
    xclip->start(QStringLiteral("xclip"),
                 {QStringLiteral("-quiet"), QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    xclip->waitForStarted();
    xclip->write(text);
    xclip->closeWriteChannel();
    return xclip;
}

// Lets the event loop run for a while: long enough for a timer of the
// interval to have fired, whatever it then did.
void runPast(std::chrono::milliseconds span)
{
    QElapsedTimer elapsed;
    elapsed.start();
    spinUntil([&] { return elapsed.elapsed() > span.count(); });
}

} // namespace

TEST(SecretClipboard, ACopiedSecretIsMarkedForManagersAndClearedAfterTheInterval)
{
    // Long enough for the pastes below to come first on a busy machine.
    SecretClipboard clipboard(std::chrono::milliseconds(5'000));
    QStringList toasts;
    QObject::connect(&clipboard, &SecretClipboard::toastRequested,
                     [&](const QString& text, double seconds) { toasts.append(text + QString::number(seconds)); });
    clipboard.copySecretWithTimeout(QStringLiteral("s3cret-☃"));
    EXPECT_EQ(paste(), QStringLiteral("s3cret-☃"));
    EXPECT_EQ(paste(QStringLiteral("x-kde-passwordManagerHint")), QStringLiteral("secret"));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Copied to clipboard — cleared in 30 seconds2")});

    ASSERT_TRUE(spinUntil([] { return QGuiApplication::clipboard()->text().isEmpty(); }, 20000));
    EXPECT_EQ(paste(), QStringLiteral("<nothing>"));
}

TEST(SecretClipboard, ALaterCopyByAnotherProgramSurvivesTheTimer)
{
    SecretClipboard clipboard(interval);
    clipboard.copySecretWithTimeout(QStringLiteral("s3cret"));
    const quint64 ours = clipboard.generation();
    const auto other = copyElsewhere("someone else's text");
    ASSERT_TRUE(spinUntil([&] { return clipboard.generation() != ours; }, 20000));
    runPast(interval * 3);
    EXPECT_EQ(paste(), QStringLiteral("someone else's text"));
    other->kill();
    other->waitForFinished();
}

TEST(SecretClipboard, OnlyTheLastOfTwoCopiesIsClearedAndAtQuitNothingOfOursRemains)
{
    {
        SecretClipboard clipboard(std::chrono::milliseconds(60'000));
        clipboard.copySecretWithTimeout(QStringLiteral("first"));
        clipboard.copySecretWithTimeout(QStringLiteral("second"));
        EXPECT_EQ(paste(), QStringLiteral("second"));
        // The store goes away at quit, its clipboard with it.
    }
    EXPECT_EQ(paste(), QStringLiteral("<nothing>"));

    // Someone else's text is never ours to clear, also at quit.
    auto clipboard = std::make_unique<SecretClipboard>(std::chrono::milliseconds(60'000));
    clipboard->copySecretWithTimeout(QStringLiteral("secret"));
    const quint64 ours = clipboard->generation();
    const auto other = copyElsewhere("kept");
    ASSERT_TRUE(spinUntil([&] { return clipboard->generation() != ours; }, 20000));
    clipboard.reset();
    EXPECT_EQ(paste(), QStringLiteral("kept"));
    other->kill();
    other->waitForFinished();
}
