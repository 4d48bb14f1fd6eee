/*
 * Runs real TCP connections over loopback between ServerBootstrap and ClientBootstrap channels and
 * checks event order, backpressure, half-closure, typed errors and shutdown. Small handlers act on
 * an event loop and leave what they saw in counters or an EventLog, while the test thread blocks
 * in waitValue on futures. The counters carry no lock, so a test reads them through a task
 * submitted to the client's loop once its promise has completed; an EventLog has its own mutex.
 */
#include "Net/ChannelEvent.h"
#include "Net/ClientBootstrap.h"
#include "Net/ConnectError.h"
#include "Net/EventLoopGroup.h"
#include "Net/IOError.h"
#include "Net/MessageTypeError.h"
#include "Net/ServerBootstrap.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

using namespace vorel::net;
using namespace std::chrono_literals;

namespace {

// Multiplying by 31 repeats after 256 bytes; the shifted term adds 1 per 8 KiB block, so that a
// block in the wrong place shows. Offset 0 gives 0, offset 1 gives 31 and offset 8192 gives 0 + 1
// = 1. The whole pattern repeats after 2 MiB.
std::uint8_t patternByte(std::size_t offset) { return static_cast<std::uint8_t>(offset * 31 + (offset >> 13)); }

// Blocks the caller, so it belongs on the test thread and not on a loop that has to complete the
// future. A failed future rethrows its error from value(), which the tests catch by type; one
// still open after the bound gives a runtime_error instead. T may be void, since the return then
// passes on a void expression.
template <class T>
T waitValue(const Future<T>& future, std::chrono::seconds bound = 30s)
{
    auto result = future.waitFor(bound);
    if (!result) throw std::runtime_error("future did not complete in time");
    return std::move(*result).value();
}

// Builds an initializer that calls `make` for each channel it is run on. With a server that means
// once per accepted connection, so a `make` that creates a handler gives each connection its own.
// A client test may instead return an existing handler that it goes on to inspect.
ChannelInitializer adding(std::function<std::shared_ptr<ChannelHandler>()> make)
{
    return [make](const std::shared_ptr<Channel>& channel) {
        channel->pipeline().addLast(make());
        return channel->eventLoop()->makeSucceededFuture();
    };
}

// Sends everything it reads back, and stops reading while its own writes back up.
class EchoHandler final : public ChannelHandler {
public:
    void channelRead(ChannelHandlerContext& context, std::any message) override { context.write(std::move(message)); }
    // One flush per read cycle sends the echoes queued by channelRead together.
    void channelReadComplete(ChannelHandlerContext& context) override { context.flush(); }
    void channelWritabilityChanged(ChannelHandlerContext& context) override
    {
        auto channel = context.channel();
        // With autoRead off the socket is left unread, so TCP's window closes and the sender's
        // writes back up in turn; this is how BulkClient comes to see an unwritable channel.
        // Reading resumes when isWritable turns true again.
        channel->setOptionSync(ChannelOptions::autoRead, channel->isWritable());
    }
};

// Writes `total` patterned bytes as fast as writability allows and checks that the same bytes come back.
class BulkClient final : public ChannelHandler {
public:
    BulkClient(std::size_t total, Promise<void> done) : total_(total), done_(std::move(done)) {}

    std::size_t unwritableTurns = 0;
    std::size_t writableTurns = 0;
    // SIZE_MAX stands for no mismatch; just the first wrong offset is kept.
    std::size_t mismatchAt = SIZE_MAX;
    std::size_t completedWrites = 0;

    void channelActive(ChannelHandlerContext& context) override { pump(context); }
    void channelWritabilityChanged(ChannelHandlerContext& context) override
    {
        // Turning writable is what restarts pump after it stopped short. Without that call the
        // transfer would stall the first time the queue filled up.
        if (context.channel()->isWritable()) {
            ++writableTurns;
            pump(context);
        } else {
            ++unwritableTurns;
        }
    }
    void channelRead(ChannelHandlerContext&, std::any message) override
    {
        const auto buffer = messageAs<ByteBuffer>(message);
        for (std::uint8_t byte : buffer.readableView()) {
            if (byte != patternByte(received_) && mismatchAt == SIZE_MAX) mismatchAt = received_;
            ++received_;
        }
        if (received_ == total_) done_.succeed();
    }
    void errorCaught(ChannelHandlerContext&, std::exception_ptr error) override { done_.fail(error); }
    // Ends the wait early if the connection drops. On a good run this comes after done_ has
    // already succeeded, so the promise has to put up with a second completion.
    void channelInactive(ChannelHandlerContext&) override { done_.fail(ChannelError(ChannelError::Kind::eof)); }

private:
    void pump(ChannelHandlerContext& context)
    {
        auto channel = context.channel();
        while (sent_ < total_ && channel->isWritable()) {
            const std::size_t size = std::min<std::size_t>(48 * 1024, total_ - sent_);
            ByteBuffer chunk(size);
            auto space = chunk.writableView();
            for (std::size_t i = 0; i < size; ++i) space[i] = patternByte(sent_ + i);
            // The bytes were put in through the view, so the writer index has to be moved over
            // them by hand before the chunk has anything to send.
            chunk.moveWriterIndex(static_cast<std::int64_t>(size));
            // Moved on before the write: if the write changes writability and pump is entered
            // again from there, it carries on with the next chunk instead of sending this one
            // twice.
            sent_ += size;
            auto promise = context.eventLoop()->makePromise<void>();
            // The callback holds a bare `this`, so the client has to outlive its writes; the test
            // keeps a shared_ptr to it.
            promise.future().whenSuccess([this] { ++completedWrites; });
            context.write(std::move(chunk), promise);
        }
        // The writes above are queued until this flush lets them out. It has to run when the loop
        // stopped on a full queue too, since draining that queue is what makes the channel
        // writable again.
        context.flush();
    }

    std::size_t total_;
    std::size_t sent_ = 0;
    std::size_t received_ = 0;
    Promise<void> done_;
};

// What a channel saw, written on its loop and read by the test thread.
class EventLog {
public:
    // With joinData, "data:hel" followed by "data:lo" ends up as the single entry "data:hello";
    // substr(5) drops the second prefix. Waiters are woken after a join as well, because the
    // joined entry may be the one they wait for.
    void add(std::string entry, bool joinData = false)
    {
        std::lock_guard lock(mutex_);
        // TCP may split a message: consecutive pieces of data are joined.
        if (joinData && !entries_.empty() && entries_.back().starts_with("data:"))
            entries_.back() += entry.substr(5);
        else
            entries_.push_back(std::move(entry));
        changed_.notify_all();
    }
    // The entries once the last one is `last` (or whatever there is after 30 s).
    std::vector<std::string> until(const std::string& last)
    {
        std::unique_lock lock(mutex_);
        // Just the newest entry is compared, and by its whole text, so `last` has to be one that
        // nothing soon follows: if another entry slips in before the waiter looks, it waits out
        // the 30 s.
        changed_.wait_for(lock, 30s, [&] { return !entries_.empty() && entries_.back() == last; });
        return entries_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> entries_;
};

// Notes what a channel sees: data as text, and events by name.
class Recorder final : public ChannelHandler {
public:
    // The log is shared, so it stays alive for whichever of the channel and the test lets go of it
    // last.
    explicit Recorder(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}
    void handlerAdded(ChannelHandlerContext&) override { log_->add("added"); }
    void handlerRemoved(ChannelHandlerContext&) override { log_->add("removed"); }
    void channelActive(ChannelHandlerContext&) override { log_->add("active"); }
    void channelInactive(ChannelHandlerContext&) override { log_->add("inactive"); }
    void channelRead(ChannelHandlerContext&, std::any message) override
    {
        log_->add("data:" + messageAs<ByteBuffer>(message).readableString(), true);
    }
    void userInboundEventTriggered(ChannelHandlerContext&, std::any event) override
    {
        // The pointer form of any_cast gives null for another type instead of throwing, so an
        // unexpected event is logged as "event?" and shows up in the comparison.
        auto* known = std::any_cast<ChannelEvent>(&event);
        log_->add(!known ? "event?" : *known == ChannelEvent::inputClosed ? "inputClosed" : "outputClosed");
    }
    void errorCaught(ChannelHandlerContext&, std::exception_ptr) override { log_->add("error"); }

private:
    std::shared_ptr<EventLog> log_;
};

class SocketChannelTest : public ::testing::Test {
protected:
    // As a fixture member it outlives the locals of a test body, such as channels and promises
    // that belong to its loops.
    EventLoopGroup group{2};

    // Returns once the listener is bound, on a port the system picks because 0 is passed; callers
    // read it from localAddress(). Half-closure is set as a child option, so it applies to the
    // accepted connections and not to the listener.
    std::shared_ptr<Channel> listen(ChannelInitializer initializer, bool halfClosure = false)
    {
        ServerBootstrap bootstrap(group);
        bootstrap.childChannelInitializer(std::move(initializer));
        if (halfClosure) bootstrap.childChannelOption(ChannelOptions::allowRemoteHalfClosure, true);
        return waitValue(bootstrap.bind("127.0.0.1", 0));
    }
};

} // namespace

TEST_F(SocketChannelTest, EchoesEightMebibytesThroughBackpressure)
{
    auto server = listen(adding([] { return std::make_shared<EchoHandler>(); }));
    const auto address = server->localAddress();
    ASSERT_TRUE(address);
    EXPECT_EQ(address->ipAddress(), "127.0.0.1");
    EXPECT_NE(address->port(), 0);

    constexpr std::size_t total = 8 * 1024 * 1024;
    // Picked before connecting so that the promise, the client's channel and the later submit all
    // use one loop. Copies of the promise share one result: the client completes its copy and the
    // test waits on this one.
    auto loop = group.next();
    Promise<void> done(loop);
    auto client = std::make_shared<BulkClient>(total, done);
    auto channel = waitValue(ClientBootstrap(loop)
                                 .channelOption(ChannelOptions::keepAlive, true)
                                 .channelOption(ChannelOptions::keepAliveIdle, std::chrono::seconds(60))
                                 .channelInitializer(adding([client] { return client; }))
                                 .connect("127.0.0.1", address->port()));
    EXPECT_NO_THROW(waitValue(done.future()));

    // Runs on the client's loop, where the handler changes these counters, so the reads cannot
    // race with it. Capturing by reference works because the test thread waits here for the
    // result.
    const auto [mismatch, unwritable, writable, completed, noDelay, keepAlive, idle] = waitValue(loop->submit([&] {
        return std::make_tuple(client->mismatchAt, client->unwritableTurns, client->writableTurns, client->completedWrites,
                               channel->getOptionSync(ChannelOptions::tcpNoDelay),
                               channel->getOptionSync(ChannelOptions::keepAlive),
                               channel->getOptionSync(ChannelOptions::keepAliveIdle));
    }));
    EXPECT_EQ(mismatch, SIZE_MAX) << "first wrong byte at " << mismatch;
    // Shows that the queue really filled up; without this the equality below could hold as 0 == 0.
    EXPECT_GT(unwritable, 0u);
    EXPECT_EQ(writable, unwritable);
    // Rounds up: (8,388,608 + 49,151) / 49,152 = 171, that is 170 full chunks and a last one of
    // 32,768 bytes.
    EXPECT_EQ(completed, (total + 48 * 1024 - 1) / (48 * 1024)); // every write promise, once its bytes went out
    // The test never sets this option, so it is the channel's default that is checked, unlike the
    // two below.
    EXPECT_TRUE(noDelay);
    EXPECT_TRUE(keepAlive);
    EXPECT_EQ(idle, std::chrono::seconds(60));

    EXPECT_NO_THROW(waitValue(channel->close()));
    EXPECT_NO_THROW(waitValue(channel->closeFuture()));
    EXPECT_NO_THROW(waitValue(server->close()));
}

TEST_F(SocketChannelTest, HalfClosingOutputDeliversEndOfInputToThePeer)
{
    auto serverLog = std::make_shared<EventLog>();
    // The server answers once its input has ended, then closes.
    struct AnswerAtEnd final : ChannelHandler {
        // The event is not passed on, and this handler is put ahead of the Recorder with addFirst,
        // so the server's log has no "inputClosed" entry.
        void userInboundEventTriggered(ChannelHandlerContext& context, std::any event) override
        {
            if (std::any_cast<ChannelEvent>(event) != ChannelEvent::inputClosed) return;
            context.writeAndFlush(ByteBuffer::fromString("bye"));
            context.close();
        }
    };
    auto server = listen(
        [serverLog](const std::shared_ptr<Channel>& channel) {
            channel->pipeline().addLast(std::make_shared<Recorder>(serverLog));
            channel->pipeline().addFirst(std::make_shared<AnswerAtEnd>());
            return channel->eventLoop()->makeSucceededFuture();
        },
        true);

    auto clientLog = std::make_shared<EventLog>();
    auto channel = waitValue(ClientBootstrap(group)
                                 .channelOption(ChannelOptions::allowRemoteHalfClosure, true)
                                 .channelInitializer(adding([clientLog] { return std::make_shared<Recorder>(clientLog); }))
                                 .connect(*server->localAddress()));
    // Nobody waits for this write, so the half-close right after it must let the queued bytes out
    // first. The "data:hello" in the server's log depends on that.
    channel->writeAndFlush(ByteBuffer::fromString("hello"));
    EXPECT_NO_THROW(waitValue(channel->close(CloseMode::output)));
    // Writing after the half-close is refused: as a closed output, or as a
    // closed channel when the server's answer and close already arrived.
    try {
        waitValue(channel->writeAndFlush(ByteBuffer::fromString("late")));
        ADD_FAILURE() << "a write after closing the output must fail";
    } catch (const ChannelError& error) {
        EXPECT_TRUE(error.kind() == ChannelError::Kind::outputClosed
            || error.kind() == ChannelError::Kind::ioOnClosedChannel)
            << static_cast<int>(error.kind());
    }
    EXPECT_NO_THROW(waitValue(channel->closeFuture()));

    // The client never asks for a full close. "outputClosed" comes from its own half-close and
    // "inputClosed" from the server's close after "bye"; with both directions ended the channel
    // closes by itself.
    EXPECT_EQ(clientLog->until("removed"),
              (std::vector<std::string>{"added", "active", "outputClosed", "data:bye", "inputClosed", "inactive", "removed"}));
    // The server's own pipeline ends the same way once it closed.
    EXPECT_EQ(serverLog->until("removed"), (std::vector<std::string>{"added", "active", "data:hello", "inactive", "removed"}));
}

TEST_F(SocketChannelTest, EndOfInputClosesTheChannelUnlessHalfClosureIsAllowed)
{
    auto serverLog = std::make_shared<EventLog>();
    auto server = listen(adding([serverLog] { return std::make_shared<Recorder>(serverLog); }));
    // Written by the initializer, before the connection is up: it goes out once it is.
    auto channel = waitValue(ClientBootstrap(group)
                                 .channelInitializer([](const std::shared_ptr<Channel>& channel) {
                                     // No promise goes with this write, so its arrival is checked
                                     // through the server's log instead.
                                     channel->writeAndFlush(ByteBuffer::fromString("x"), std::nullopt);
                                     return channel->eventLoop()->makeSucceededFuture();
                                 })
                                 .connect(*server->localAddress()));
    EXPECT_EQ(serverLog->until("data:x").back(), "data:x");
    waitValue(channel->close(CloseMode::output));
    // The server did not allow half-closure: it closes, so our input ends and (half-closure off) we close too.
    EXPECT_NO_THROW(waitValue(channel->closeFuture()));
    // There is no "inputClosed" here: without half-closure the end of input leads straight to
    // "inactive".
    EXPECT_EQ(serverLog->until("removed"), (std::vector<std::string>{"added", "active", "data:x", "inactive", "removed"}));
}

TEST_F(SocketChannelTest, ReadsOnDemandDeliverOnlyWhenAsked)
{
    constexpr std::size_t total = 1024 * 1024;
    // The server pushes a mebibyte at once and closes its output.
    struct Pusher final : ChannelHandler {
        void channelActive(ChannelHandlerContext& context) override
        {
            ByteBuffer data(total);
            data.writeRepeating('z', total);
            // The output is closed while much of the mebibyte may still be queued, so it may end
            // only after the data is out. The check on `received` relies on this.
            context.writeAndFlush(std::move(data));
            context.close(CloseMode::output);
        }
    };
    auto server = listen(adding([] { return std::make_shared<Pusher>(); }));

    // Asks for one read at a time, a little later each time, and notes any delivery nobody asked for.
    struct SlowReader final : ChannelHandler {
        explicit SlowReader(Promise<void> done) : done(std::move(done)) {}
        Promise<void> done;
        bool asked = false;
        int unasked = 0;
        int reads = 0;
        std::size_t received = 0;
        void channelActive(ChannelHandlerContext& context) override { askLater(context); }
        void channelRead(ChannelHandlerContext&, std::any message) override
        {
            // `asked` is true from just before read() until that read completes, so data delivered
            // at any other time is counted as unasked.
            if (!asked) ++unasked;
            ++reads;
            received += messageAs<ByteBuffer>(message).readableBytes();
        }
        void channelReadComplete(ChannelHandlerContext& context) override
        {
            asked = false;
            askLater(context);
        }
        // With half-closure allowed, the event that arrives here is the end of the server's
        // output; the client itself closes nothing until `done` has completed.
        void userInboundEventTriggered(ChannelHandlerContext&, std::any) override { done.succeed(); }
        void askLater(ChannelHandlerContext& context)
        {
            // The 2 ms pause leaves data waiting in the socket while no read is requested, so a
            // channel that read on its own would be caught. The timer holds its own share of the
            // context, which keeps it alive until the task has run.
            context.eventLoop()->scheduleTask(2ms, [this, context = context.shared_from_this()] {
                asked = true;
                context->read();
            });
        }
    };
    auto loop = group.next();
    Promise<void> done(loop);
    auto reader = std::make_shared<SlowReader>(done);
    // autoRead off leaves reading to the handler's own requests. Half-closure has to be on,
    // because SlowReader completes `done` from the event and does not handle channelInactive.
    auto channel = waitValue(ClientBootstrap(loop)
                                 .channelOption(ChannelOptions::autoRead, false)
                                 .channelOption(ChannelOptions::allowRemoteHalfClosure, true)
                                 .channelInitializer(adding([reader] { return reader; }))
                                 .connect(*server->localAddress()));
    EXPECT_NO_THROW(waitValue(done.future()));
    const auto [unasked, reads, received] =
        waitValue(loop->submit([reader] { return std::make_tuple(reader->unasked, reader->reads, reader->received); }));
    EXPECT_EQ(unasked, 0);
    EXPECT_GT(reads, 4); // one chunk per request, never the whole mebibyte at once
    EXPECT_EQ(received, total);
    waitValue(channel->close());
}

// A handler that asks for more inside every delivery (as an SSH child channel or a port forwarder does when it
// becomes active mid-read) must still see the stream in order.
TEST_F(SocketChannelTest, ReadingAgainInsideEveryDeliveryKeepsTheStreamInOrder)
{
    constexpr std::size_t total = 64 * 1024 * 1024;
    // Streams the pattern as fast as the client takes it, then closes its output.
    struct PatternPusher final : ChannelHandler {
        std::size_t sent = 0;
        void channelActive(ChannelHandlerContext& context) override { pump(context); }
        void channelWritabilityChanged(ChannelHandlerContext& context) override { pump(context); }
        // Entered on both turns of writability: when the channel has just become unwritable the
        // loop is skipped and the flush still runs. 64 MiB in chunks of 64 KiB makes 1,024 writes.
        void pump(ChannelHandlerContext& context)
        {
            auto channel = context.channel();
            while (sent < total && channel->isWritable()) {
                const std::size_t size = std::min<std::size_t>(64 * 1024, total - sent);
                ByteBuffer chunk(size);
                auto space = chunk.writableView();
                for (std::size_t i = 0; i < size; ++i) space[i] = patternByte(sent + i);
                chunk.moveWriterIndex(static_cast<std::int64_t>(size));
                sent += size;
                context.write(std::move(chunk));
            }
            context.flush();
            if (sent == total) context.close(CloseMode::output);
        }
    };
    auto server = listen(adding([] { return std::make_shared<PatternPusher>(); }));

    struct EagerReader final : ChannelHandler {
        explicit EagerReader(Promise<void> done) : done(std::move(done)) {}
        Promise<void> done;
        std::size_t received = 0;
        std::size_t mismatchAt = SIZE_MAX;
        void channelRead(ChannelHandlerContext& context, std::any message) override
        {
            const auto buffer = messageAs<ByteBuffer>(message);
            for (std::uint8_t byte : buffer.readableView()) {
                // `received` doubles as the offset expected next, so a piece delivered ahead of an
                // earlier one shows up as a wrong byte.
                if (byte != patternByte(received) && mismatchAt == SIZE_MAX) mismatchAt = received;
                ++received;
            }
            // Called after the buffer has been checked and counted, so a delivery started from
            // inside this call would carry on at the right offset. autoRead is left at its default
            // here, so this request comes on top of the automatic reads.
            context.read();
        }
        void userInboundEventTriggered(ChannelHandlerContext&, std::any) override { done.succeed(); }
        // Either kind of ending completes the wait, so a connection that closes outright does not
        // use up the 180 s; the check on `received` then tells whether the stream was whole.
        void channelInactive(ChannelHandlerContext&) override { done.succeed(); }
    };
    auto loop = group.next();
    Promise<void> done(loop);
    auto reader = std::make_shared<EagerReader>(done);
    auto channel = waitValue(ClientBootstrap(loop)
                                 .channelOption(ChannelOptions::allowRemoteHalfClosure, true)
                                 .channelInitializer(adding([reader] { return reader; }))
                                 .connect(*server->localAddress()));
    // Both ends look at every one of the 64 MiB; under ThreadSanitizer on a
    // busy two-core machine that alone took longer than the usual bound,
    // which is only there to end a hang.
    EXPECT_NO_THROW(waitValue(done.future(), 180s));
    const auto [received, mismatch] =
        waitValue(loop->submit([reader] { return std::make_tuple(reader->received, reader->mismatchAt); }));
    EXPECT_EQ(mismatch, SIZE_MAX) << "first byte out of order at " << mismatch;
    EXPECT_EQ(received, total);
    waitValue(channel->close());
}

TEST_F(SocketChannelTest, ConnectAndBindFailuresAreTypedWithTheErrorName)
{
    // No child initializer is needed, as this listener is there to hold a port and no connection
    // is made to it.
    auto server = listen(nullptr);
    const auto port = server->localAddress()->port();

    // A second listener on a taken port: EADDRINUSE.
    try {
        waitValue(ServerBootstrap(group).bind("127.0.0.1", port));
        ADD_FAILURE() << "binding a taken port must fail";
    } catch (const IOError& error) {
        EXPECT_EQ(error.errorName(), "EADDRINUSE");
        EXPECT_EQ(error.operation(), "bind");
    }
    // bind does not resolve names, so even "localhost" fails, with the error type used for bad
    // address texts.
    EXPECT_THROW(waitValue(ServerBootstrap(group).bind("localhost", 0)), SocketAddressError);

    // Waited for, because the system would go on accepting connections on this port until the
    // listener is really closed.
    waitValue(server->close());
    // Nothing listens there now: ECONNREFUSED, and the initializer's handler is taken out again.
    auto log = std::make_shared<EventLog>();
    auto loop = group.next();
    try {
        waitValue(ClientBootstrap(loop)
                      .channelInitializer(adding([log] { return std::make_shared<Recorder>(log); }))
                      .connect("127.0.0.1", port));
        ADD_FAILURE() << "connecting to a closed port must fail";
    } catch (const ConnectError& error) {
        // ConnectError lists the attempts that failed, each with its target and its cause as an
        // exception_ptr. A numeric host gives one entry; the ASSERT guards the indexing below.
        ASSERT_EQ(error.failures().size(), 1u);
        EXPECT_EQ(error.failures()[0].target, SocketAddress::fromIP("127.0.0.1", port));
        try {
            std::rethrow_exception(error.failures()[0].error);
        } catch (const IOError& cause) {
            EXPECT_EQ(cause.errorName(), "ECONNREFUSED");
            EXPECT_EQ(cause.operation(), "connect");
        }
    }
    // Neither "active" nor "inactive" appears, since the channel never had a connection.
    EXPECT_EQ(log->until("removed"), (std::vector<std::string>{"added", "removed"}));
}

TEST_F(SocketChannelTest, FailingChildInitializerClosesTheAcceptedConnection)
{
    // The system completes the TCP handshake without waiting for this initializer, so the client's
    // connect succeeds and it sees "active" before the server drops the connection.
    auto server = listen([](const std::shared_ptr<Channel>& channel) {
        return channel->eventLoop()->makeFailedFuture(std::runtime_error("not today"));
    });
    auto log = std::make_shared<EventLog>();
    auto channel = waitValue(ClientBootstrap(group)
                                 .channelInitializer(adding([log] { return std::make_shared<Recorder>(log); }))
                                 .connect(*server->localAddress()));
    EXPECT_NO_THROW(waitValue(channel->closeFuture()));
    const auto seen = log->until("removed");
    // Just the start and the end of the log are fixed; how the server's close shows in between is
    // left open. The size check also guards the access to seen[1].
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), "added");
    EXPECT_EQ(seen[1], "active");
    EXPECT_EQ(seen.back(), "removed");
}

TEST_F(SocketChannelTest, ShuttingTheGroupDownClosesWhatIsStillOpen)
{
    auto serverLog = std::make_shared<EventLog>();
    auto server = listen(adding([serverLog] { return std::make_shared<Recorder>(serverLog); }));
    auto clientLog = std::make_shared<EventLog>();
    auto channel = waitValue(ClientBootstrap(group)
                                 .channelInitializer(adding([clientLog] { return std::make_shared<Recorder>(clientLog); }))
                                 .connect(*server->localAddress()));
    // The client's connect can finish before the server has set up the accepted channel. Waiting
    // here makes sure that both pipelines are active, as the logs below expect.
    serverLog->until("active");

    group.shutdown();
    EXPECT_EQ(clientLog->until("removed"), (std::vector<std::string>{"added", "active", "inactive", "removed"}));
    EXPECT_EQ(serverLog->until("removed"), (std::vector<std::string>{"added", "active", "inactive", "removed"}));
    // Neither future is waited for: by the time shutdown() has returned and both logs have ended,
    // the client's channel and the listener must already be closed.
    EXPECT_TRUE(channel->closeFuture().isCompleted());
    EXPECT_TRUE(server->closeFuture().isCompleted());
    EXPECT_FALSE(channel->isActive());
    // The loop is gone: an operation now fails instead of hanging.
    EXPECT_THROW(channel->writeAndFlush(ByteBuffer::fromString("x")).wait(), ChannelError);
}

TEST_F(SocketChannelTest, ResolvesNamesAndGivesUpAfterTheConnectTimeout)
{
    auto server = listen(nullptr);
    // "localhost" may also resolve to ::1, where nothing listens; the next address is tried then.
    auto channel = waitValue(ClientBootstrap(group).connect("localhost", server->localAddress()->port()));
    EXPECT_EQ(channel->remoteAddress(), server->localAddress());
    waitValue(channel->close());

    // A listener that never accepts and whose queue is full lets a further connection hang.
    asio::io_context io;
    asio::ip::tcp::acceptor stuck(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    // Linux lets even a backlog of 0 hold a finished connection, so several raw connects are made
    // below to fill the queue before the real attempt.
    stuck.listen(0);
    std::vector<int> queued;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(stuck.local_endpoint().port());
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < 3; ++i) {
        // Non-blocking, because a blocking connect would hang the test itself once the queue is
        // full.
        queued.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        ::connect(queued.back(), reinterpret_cast<const sockaddr*>(&target), sizeof target); // in progress
    }
    try {
        waitValue(ClientBootstrap(group).connectTimeout(300ms).connect("127.0.0.1", stuck.local_endpoint().port()));
        ADD_FAILURE() << "a connection that never completes must time out";
    } catch (const ChannelError& error) {
        EXPECT_EQ(error.kind(), ChannelError::Kind::connectTimeout);
    }
    // These are raw descriptors that nothing else closes; they stay open until the attempt above
    // has timed out.
    for (int fd : queued) ::close(fd);
}

TEST_F(SocketChannelTest, APeerResetFailsPendingWritesAndReportsTheErrorName)
{
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    // Set by the test thread once the connect has returned and polled by the resetter thread,
    // hence atomic.
    std::atomic<bool> clientUp{false};
    std::thread resetter([&] {
        asio::ip::tcp::socket peer(io);
        acceptor.accept(peer);
        while (!clientUp) std::this_thread::sleep_for(1ms); // reset an established connection, not the handshake
        peer.set_option(asio::socket_base::linger(true, 0)); // closing now sends RST
        peer.close();
    });

    struct ErrorCatcher final : ChannelHandler {
        explicit ErrorCatcher(Promise<std::string> name) : name(std::move(name)) {}
        Promise<std::string> name;
        void errorCaught(ChannelHandlerContext&, std::exception_ptr error) override
        {
            try {
                std::rethrow_exception(error);
            } catch (const IOError& io) {
                // The name is passed on as a value, not as a failure, so an error of another type
                // ends up in the message of the failed check below.
                name.succeed(io.errorName());
            } catch (const std::exception& other) {
                name.succeed(std::string("other: ") + other.what());
            }
        }
    };
    auto loop = group.next();
    Promise<std::string> caught(loop);
    // waitResult keeps a failed connect inside the result; value() is not called until the thread
    // has been joined. An exception thrown before the join would destroy a joinable std::thread,
    // which ends the whole process.
    auto connected = ClientBootstrap(loop)
                         .channelInitializer(adding([caught] { return std::make_shared<ErrorCatcher>(caught); }))
                         .connect("127.0.0.1", acceptor.local_endpoint().port())
                         .waitResult();
    clientUp = true;
    resetter.join();
    auto channel = std::move(connected).value();

    // Keep writing until the reset surfaces; every write still queued then fails instead of hanging.
    std::vector<Future<void>> writes;
    // At most 64 chunks of 256 KiB, 16 MiB in all, and fewer once the channel is inactive. The
    // pause gives the loop time to notice the reset between writes.
    for (int i = 0; i < 64 && channel->isActive(); ++i) {
        ByteBuffer chunk(256 * 1024);
        chunk.writeRepeating('r', 256 * 1024);
        writes.push_back(channel->writeAndFlush(std::move(chunk)));
        std::this_thread::sleep_for(1ms);
    }
    const auto name = waitValue(caught.future());
    // Which of the two names appears depends on the operation that meets the broken connection
    // first.
    EXPECT_TRUE(name == "ECONNRESET" || name == "EPIPE") << name;
    EXPECT_NO_THROW(waitValue(channel->closeFuture()));
    // has_value() says that the future completed, well or badly: early chunks may have gone out
    // before the reset was noticed.
    for (auto& write : writes) EXPECT_TRUE(write.waitFor(10s).has_value());
}
