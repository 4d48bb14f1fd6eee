// Serial ports and serial sessions on socat pseudo-terminal pairs.
#include "SessionTestSupport.h"

#include "Assistant/HistoryStore.h"
#include "Serial/SerialPort.h"
#include "Serial/SerialPortSpeed.h"
#include "Sessions/TerminalSession.h"
#include "Terminal/Views/TerminalView.h"

#include "support/SocatPtyPair.h"
#include "support/TestEnvironment.h"
#include "Terminal/Views/TerminalViewRegistry.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <mutex>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace vorel;
using namespace vorel::test;

namespace {

// The far end of the line, read raw from the test.
class FarEnd {
public:
    // Non-blocking mode lets readUntil() poll without stalling the event loop, and O_NOCTTY keeps
    // the device from becoming the test's controlling terminal. A failed open leaves a negative
    // descriptor, which valid() reports and the destructor skips.
    explicit FarEnd(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
    ~FarEnd() { if (fd_ >= 0) ::close(fd_); }
    bool valid() const { return fd_ >= 0; }
    // The bytes must go out in one call: a short or refused write fails the test instead of being
    // retried.
    void write(const std::string& bytes) { EXPECT_EQ(::write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    // Everything that arrives until `expected` has been read, or the time-out.
    std::string readUntil(const std::string& expected)
    {
        std::string received;
        // The read happens inside the polling condition, so the session's own events run between
        // reads. A read that yields nothing just means another round. On time-out the partial text
        // is returned, so callers have to compare the result to notice. Bytes that came before or
        // along with the expected text are kept too, which makes an equality check strict.
        pumpUntil([&] {
            char buffer[4096];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n > 0) received.append(buffer, size_t(n));
            return received.find(expected) != std::string::npos;
        }, std::chrono::seconds(10));
        return received;
    }

private:
    int fd_;
};

// Only the device and speed are chosen here; the other line settings keep their defaults, which
// the tests see as "8N1" in the opening message.
SSHConnection serialConnection(const std::string& device, qint64 baud)
{
    SSHConnection connection;
    connection.proto = ConnectionProtocol::serial;
    SerialSettings settings;
    settings.device = QString::fromStdString(device);
    settings.baudRate = baud;
    connection.serial = settings;
    return connection;
}

} // namespace

// The parameter is the baud rate, used both for opening the port and for the speed and text
// expected afterwards.
class SerialSessionAtRate : public ::testing::TestWithParam<qint64> {};

TEST_P(SerialSessionAtRate, OpensExchangesBytesAndCloses)
{
    SocatPtyPair pair;
    FarEnd far(pair.secondPath());
    ASSERT_TRUE(far.valid());
    // A second descriptor on the device, opened before the port claims it,
    // shows what speed the line really runs at.
    const int observer = ::open(pair.firstPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(observer, 0);
    HistoryStore history;
    auto session = TerminalSession::initSerial(serialConnection(pair.firstPath(), GetParam()), &history);
    session->startSerial();
    ASSERT_TRUE(session->state().is(SSHConnectionState::Case::connected)) << session->state().text->toStdString();
    // Line settings belong to the terminal device and not to one descriptor, so the observer sees
    // the speed the session set through its own.
    EXPECT_EQ(currentLineSpeed(observer), GetParam());
    ::close(observer);
    const QString line = QStringLiteral("Opening a at %1 8N1 ...").arg(GetParam());
    EXPECT_TRUE(terminalText(*session).contains(line)) << terminalText(*session).toStdString();
    EXPECT_TRUE(terminalText(*session).contains(QStringLiteral("✓ Connected — press Enter if the console looks idle.")));

    far.write("router> ");
    EXPECT_TRUE(pumpUntil([&] { return terminalText(*session).contains(QStringLiteral("router>")); }));
    TerminalViewRegistry::view(session->id())->send("show ver\r", SendOrigin::user);
    EXPECT_EQ(far.readUntil("show ver\r"), "show ver\r");
    far.write("show ver\r\n"); // the device echoes the line it takes
    // The typed command enters the history only after the far end has echoed it, hence the wait
    // here.
    ASSERT_TRUE(pumpUntil([&] { return history.entries().size() == 1; }));
    // The surrounding blanks and the newline are dropped and a carriage return is added: " uptime
    // \n" reaches the line as "uptime\r".
    session->runCommand(QStringLiteral(" uptime \n"));
    EXPECT_EQ(far.readUntil("uptime\r"), "uptime\r");
    // The far end has not echoed "uptime" yet, so a command given to runCommand() is recorded
    // without waiting for an echo. The newest entry comes first.
    ASSERT_EQ(history.entries().size(), 2);
    EXPECT_EQ(history.entries()[0].command, QStringLiteral("uptime"));
    EXPECT_EQ(history.entries()[1].command, QStringLiteral("show ver"));
    // A command run for the user on a line is recorded but not captured, and
    // its output is not the typed command's either.
    far.write("uptime\r\nup 3 days\r\nrouter> ");
    EXPECT_TRUE(pumpUntil([&] { return terminalText(*session).contains(QStringLiteral("up 3 days")); }));
    TerminalViewRegistry::view(session->id())->send("\r", SendOrigin::user);
    EXPECT_EQ(far.readUntil("\r"), "\r");
    EXPECT_EQ(history.entries()[0].output, std::nullopt);
    EXPECT_EQ(history.entries()[1].output, std::nullopt);

    session->disconnect();
    EXPECT_FALSE(session->serialPort().isOpen());
    session->runCommand(QStringLiteral("after-close"));
    pumpFor(std::chrono::milliseconds(100));
    // The text must not arrive, so a passing run waits out the whole time-out of readUntil().
    EXPECT_EQ(far.readUntil("after-close").find("after-close"), std::string::npos);
}

// 9600 has a termios speed constant while 250000 has none on Linux, so both a standard and an
// arbitrary rate are covered.
INSTANTIATE_TEST_SUITE_P(Rates, SerialSessionAtRate, ::testing::Values(9600, 250000));

TEST(SerialPort, RefusesWhatIsNotAFreeTerminalDevice)
{
    SocatPtyPair pair;
    SerialSettings settings;
    settings.device = QString::fromStdString(pair.firstPath());
    // This port stays open through all the cases below, which is what makes its device busy for
    // the first one.
    SerialPort first;
    first.open(settings);
    ASSERT_TRUE(first.isOpen());

    const std::string file = makeTempDir("serial") + "/disk.img";
    // Opening for writing creates the empty file; the temporary QFile closes it again at the end
    // of the statement.
    QFile(QString::fromStdString(file)).open(QIODevice::WriteOnly);
    const std::string fifo = makeTempDir("serial") + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        QString device;
        QString message;
    };
    const std::vector<Case> cases{
        // Busy at open, or (for root, whom the kernel lets through) at the lock.
        {settings.device, QStringLiteral("a is in use by another program (")},
        {QString::fromStdString(file), QStringLiteral("Couldn't open disk.img: not a serial device")},
        {QStringLiteral("/dev/null"), QStringLiteral("Couldn't open null: not a serial device")},
        {QString::fromStdString(fifo), QStringLiteral("Couldn't open pipe: not a serial device")},
        {QStringLiteral("/nonexistent/ttyUSB9"), QStringLiteral("Couldn't open ttyUSB9: No such file or directory")},
        {QString(), QStringLiteral("Couldn't open : No such file or directory")},
    };
    for (const Case& c : cases) {
        SerialPort port;
        // Only the device differs from the settings that worked for the first port, so a refusal
        // comes from the device alone.
        SerialSettings other = settings;
        other.device = c.device;
        try {
            port.open(other);
            ADD_FAILURE() << "opened " << c.device.toStdString();
        } catch (const SerialPort::Failure& failure) {
            // An expected message ending in "(" is matched as a prefix, because the text after it
            // depends on who holds the device. The others must match in full.
            if (c.message.endsWith(QLatin1Char('(')))
                EXPECT_TRUE(failure.message().startsWith(c.message)) << failure.message().toStdString();
            else
                EXPECT_EQ(failure.message(), c.message);
        }
        EXPECT_FALSE(port.isOpen());
    }
    // The refused open must leave an ordinary file as it was, with nothing written to it.
    EXPECT_EQ(QFile(QString::fromStdString(file)).size(), 0);

    // After closing, the device is free again.
    first.close();
    // The first port object still exists here, so it is close() and not destruction that must have
    // released the device.
    SerialPort again;
    again.open(settings);
    EXPECT_TRUE(again.isOpen());
}

TEST(SerialPort, ReportsTheEndOfTheLineOnceAndWritesInOrder)
{
    SocatPtyPair pair;
    FarEnd far(pair.secondPath());
    SerialSettings settings;
    settings.device = QString::fromStdString(pair.firstPath());
    settings.dataBits = 7;
    settings.parity = SerialParity::odd;
    settings.stopBits = 2;
    settings.flowControl = SerialFlowControl::software;
    SerialPort port;
    std::mutex mutex;
    QStringList errors;
    // The callback is set before open() so that no report is missed, and the mutex allows it to
    // run on a thread other than the test's.
    port.onError = [&](const QString& message) {
        std::lock_guard lock(mutex);
        errors << message;
    };
    port.open(settings);

    std::string expected;
    // Chunk 27, for example, is "27", fifty times "b" and "|". All 200 make 10690 bytes, more than
    // one read buffer holds. They are plain ASCII, so they fit seven data bits and contain no XON
    // or XOFF character that software flow control would swallow.
    for (int i = 0; i < 200; ++i) {
        const std::string chunk = std::to_string(i) + std::string(50, char('a' + i % 26)) + "|";
        expected += chunk;
        port.write(QByteArray::fromStdString(chunk));
    }
    // 199 % 26 is 17, so the last chunk is filled with "r". Waiting for it and then comparing
    // everything received shows a lost, repeated or reordered chunk.
    EXPECT_EQ(far.readUntil("199" + std::string(50, char('a' + 199 % 26)) + "|"), expected);

    pair.stop(); // the cable is pulled
    // The lock is held only while the condition is checked, so the callback can add its message
    // between rounds.
    EXPECT_TRUE(pumpUntil([&] { std::lock_guard lock(mutex); return !errors.isEmpty(); }));
    // This pause gives a second report time to show up; the write and close that follow must not
    // add one either.
    pumpFor(std::chrono::milliseconds(100));
    port.write("more");
    port.close();
    std::lock_guard lock(mutex);
    EXPECT_EQ(errors.size(), 1) << errors.join('|').toStdString();
}

TEST(SerialSession, APasswordTypedAtAPromptIsNotRecordedEvenAfterASplitCharacter)
{
    SocatPtyPair pair;
    FarEnd far(pair.secondPath());
    HistoryStore history;
    auto session = TerminalSession::initSerial(serialConnection(pair.firstPath(), 9600), &history);
    session->startSerial();
    // "é" arrives split over two reads, just before the prompt.
    far.write("Caf\xc3");
    // The byte C3 is only the first half of "é" in UTF-8, so just the three letters before it can
    // be awaited.
    ASSERT_TRUE(pumpUntil([&] { return terminalText(*session).contains(QStringLiteral("Caf")); }));
    pumpFor(std::chrono::milliseconds(50)); // the two halves arrive in two reads
    far.write("\xa9\r\nPassword:");
    ASSERT_TRUE(pumpUntil([&] { return terminalText(*session).contains(QStringLiteral("Password:")); }))
        << terminalText(*session).toStdString();
    TerminalViewRegistry::view(session->id())->send("s3cret\r", SendOrigin::user);
    EXPECT_EQ(far.readUntil("s3cret\r"), "s3cret\r");
    pumpFor(std::chrono::milliseconds(50));
    // The far end took the password but never echoed it, so nothing may be recorded.
    EXPECT_TRUE(history.entries().isEmpty());

    far.write("\r\nrouter# ");
    ASSERT_TRUE(pumpUntil([&] { return terminalText(*session).contains(QStringLiteral("router#")); }));
    // A line the device does not echo is hidden input, whatever the prompt
    // said; one it echoes is a command.
    TerminalViewRegistry::view(session->id())->send("enable\r", SendOrigin::user);
    far.readUntil("enable\r");
    far.write("\r\nrouter# ");
    // The earlier prompt is still in the terminal text, so the new one is recognised by the count
    // reaching two.
    ASSERT_TRUE(pumpUntil([&] { return occurrences(*session, QStringLiteral("router#")) == 2; }));
    TerminalViewRegistry::view(session->id())->send("show run\r", SendOrigin::user);
    far.readUntil("show run\r");
    far.write("show run\r\n");
    // A count of exactly one also shows that neither the password nor the unechoed "enable" was
    // recorded.
    ASSERT_TRUE(pumpUntil([&] { return history.entries().size() == 1; }));
    EXPECT_EQ(history.entries()[0].command, QStringLiteral("show run"));

    // The cable is pulled: the session ends with the port's reason.
    pair.stop();
    ASSERT_TRUE(pumpUntil([&] { return session->state().is(SSHConnectionState::Case::disconnected); }));
    EXPECT_TRUE(terminalText(*session).contains(QStringLiteral("Serial port closed: ")));
    EXPECT_TRUE(terminalText(*session).contains(QStringLiteral("Plug the cable back in, then right-click the tab → Reconnect.")));
}

TEST(SerialSession, AFailedOpenCanBeStartedAgain)
{
    // The history store may be null here, as the session never gets as far as running a command.
    auto session = TerminalSession::initSerial(serialConnection("/nonexistent/ttyUSB7", 9600), nullptr);
    session->startSerial();
    // The failure is known as soon as startSerial() returns, without pumping events.
    ASSERT_TRUE(session->state().is(SSHConnectionState::Case::failed));
    EXPECT_EQ(session->state().text, QStringLiteral("Couldn't open ttyUSB7: No such file or directory"));
    EXPECT_TRUE(terminalText(*session).contains(QStringLiteral("✗ Couldn't open ttyUSB7")));
    session->startSerial();
    // The text of the first attempt stays in the terminal, so two opening messages show that the
    // second start really tried again.
    EXPECT_EQ(occurrences(*session, QStringLiteral("Opening ttyUSB7 at 9600 8N1 ...")), 2);
}
