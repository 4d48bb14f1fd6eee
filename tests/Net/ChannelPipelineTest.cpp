/*
 * Drives a real pipeline on a real event loop, with a channel that has no socket and only notes
 * what reaches its core. Inbound events run from the first handler to the last; outbound calls run
 * from the last to the first and end in the channel's core. Handlers and core append to one shared
 * log, so its order shows the path an event took. The log has no lock: it is touched on the loop
 * thread only, and tests read it through takeLog().
 */
#include "Net/Channel.h"
#include "Net/ChannelEvent.h"
#include "Net/EventLoopGroup.h"
#include "Net/MessageTypeError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vorel::net;
using namespace std::chrono_literals;

namespace {

using Log = std::vector<std::string>;

// A channel whose core writes into a list and whose close ends it at once: enough to drive a real pipeline.
class ListChannel final : public Channel {
public:
    // The constructor is private, which std::make_shared cannot reach, hence the plain new. The
    // channel is thereby always held by a shared_ptr.
    static std::shared_ptr<ListChannel> make(std::shared_ptr<EventLoop> loop, std::shared_ptr<Log> log)
    {
        return std::shared_ptr<ListChannel>(new ListChannel(std::move(loop), std::move(log)));
    }

    bool isActive() const noexcept override { return active_; }
    bool isWritable() const noexcept override { return true; }
    // Must run on the loop, since it fires straight into the pipeline. The flag is set first so
    // that a handler asking isActive() during the event gets true.
    void activate()
    {
        active_ = true;
        pipeline().fireChannelActive();
    }

protected:
    // The core takes only std::string; the cast throws for anything else. A write without a
    // promise is allowed and just goes unreported.
    void write0(std::any message, std::optional<Promise<void>> promise) override
    {
        log_->push_back("core:write " + std::any_cast<std::string>(message));
        if (promise) promise->succeed();
    }
    void flush0() override { log_->push_back("core:flush"); }
    void read0() override { log_->push_back("core:read"); }
    // Only an active channel can be closed, so a second close fails its promise and logs nothing.
    // The flag drops before the inactive event, so a handler that closes again from within that
    // event takes the refusing branch instead of recursing. finishClose() comes after the event
    // because the handlers must still be in the pipeline to see it.
    void close0(CloseMode, std::optional<Promise<void>> promise) override
    {
        if (!active_) {
            if (promise) promise->fail(ChannelError(ChannelError::Kind::alreadyClosed));
            return;
        }
        active_ = false;
        log_->push_back("core:close");
        pipeline().fireChannelInactive();
        finishClose();
        if (promise) promise->succeed();
    }
    void setOption0(std::string_view name, std::any value) override
    {
        if (name != ChannelOptions::autoRead.name) Channel::setOption0(name, std::move(value));
        autoRead_ = std::any_cast<bool>(value);
    }
    std::any getOption0(std::string_view name) const override
    {
        if (name == ChannelOptions::autoRead.name) return autoRead_;
        return Channel::getOption0(name);
    }

private:
    ListChannel(std::shared_ptr<EventLoop> loop, std::shared_ptr<Log> log) : Channel(std::move(loop)), log_(std::move(log)) {}
    std::shared_ptr<Log> log_;
    bool active_ = false;
    bool autoRead_ = true;
};

// Notes every event it sees under its name and passes it on unchanged.
class NotingHandler : public ChannelHandler {
public:
    NotingHandler(std::string name, std::shared_ptr<Log> log) : name_(std::move(name)), log_(std::move(log)) {}

    void handlerAdded(ChannelHandlerContext&) override { note("added"); }
    void handlerRemoved(ChannelHandlerContext&) override { note("removed"); }
    // Noting before passing on is what makes the log show the travelling order; the other way
    // round, the last handler would appear first.
    void channelActive(ChannelHandlerContext& c) override { note("active"), c.fireChannelActive(); }
    void channelInactive(ChannelHandlerContext& c) override { note("inactive"), c.fireChannelInactive(); }
    void channelRead(ChannelHandlerContext& c, std::any m) override { note("read"), c.fireChannelRead(std::move(m)); }
    void channelReadComplete(ChannelHandlerContext& c) override { note("readComplete"), c.fireChannelReadComplete(); }
    void userInboundEventTriggered(ChannelHandlerContext& c, std::any e) override
    {
        note("event"), c.fireUserInboundEventTriggered(std::move(e));
    }
    void errorCaught(ChannelHandlerContext& c, std::exception_ptr e) override { note("error"), c.fireErrorCaught(e); }
    void channelWritabilityChanged(ChannelHandlerContext& c) override { note("writability"), c.fireChannelWritabilityChanged(); }
    void write(ChannelHandlerContext& c, std::any m, std::optional<Promise<void>> p) override
    {
        note("write"), c.write(std::move(m), std::move(p));
    }
    void flush(ChannelHandlerContext& c) override { note("flush"), c.flush(); }
    // Named apart from the inbound "read", as the two travel in opposite directions.
    void read(ChannelHandlerContext& c) override { note("read-request"), c.read(); }
    void close(ChannelHandlerContext& c, CloseMode mode, std::optional<Promise<void>> p) override
    {
        note("close"), c.close(mode, std::move(p));
    }
    void triggerUserOutboundEvent(ChannelHandlerContext& c, std::any e, std::optional<Promise<void>> p) override
    {
        note("outboundEvent"), c.triggerUserOutboundEvent(std::move(e), std::move(p));
    }

private:
    // Entries look like "a:read"; those of the channel's core start with "core:" instead.
    void note(const std::string& what) { log_->push_back(name_ + ":" + what); }
    std::string name_;
    std::shared_ptr<Log> log_;
};

// Expects strings inbound and outbound; anything else is a typed error.
class StringHandler final : public ChannelHandler {
public:
    // Written on the loop. A test may read it once an onLoop() call that followed the event has
    // returned.
    std::exception_ptr caught;
    void channelRead(ChannelHandlerContext& c, std::any m) override { c.fireChannelRead(messageAs<std::string>(m) + "!"); }
    // Keeps the error and does not pass it on, so it ends here.
    void errorCaught(ChannelHandlerContext&, std::exception_ptr e) override { caught = e; }
    // messageAs throws on a wrong type before anything is forwarded; the caller sees that as a
    // failed write.
    void write(ChannelHandlerContext& c, std::any m, std::optional<Promise<void>> p) override
    {
        c.write(messageAs<std::string>(m), std::move(p));
    }
};

// Members are destroyed in reverse order, so the channel goes before the group whose loop it runs
// on. The group has a single loop, so all work of a test passes through one thread.
class ChannelPipelineTest : public ::testing::Test {
protected:
    EventLoopGroup group{1};
    std::shared_ptr<EventLoop> loop = group.next();
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<ListChannel> channel = ListChannel::make(loop, log);

    // Runs f on the loop and hands back its result; value() rethrows what f threw. Meant for the
    // test's own thread, because it blocks until the loop answers. The limit turns a stuck loop
    // into a failure instead of a hang.
    template <class F>
    auto onLoop(F f)
    {
        auto result = loop->submit(std::move(f)).waitFor(10s);
        if (!result) throw std::runtime_error("loop did not answer");
        return std::move(*result).value();
    }
    // Empties the log as it reads it, so each expectation covers only what happened since the last
    // call.
    Log takeLog()
    {
        return onLoop([this] { return std::exchange(*log, {}); });
    }
};

} // namespace

TEST_F(ChannelPipelineTest, InboundRunsHeadToTailAndOutboundTailToHead)
{
    onLoop([&] {
        channel->pipeline().addLast(std::make_shared<NotingHandler>("b", log), "b");
        channel->pipeline().addFirst(std::make_shared<NotingHandler>("a", log), "a");
        channel->pipeline().addAfter("b", std::make_shared<NotingHandler>("c", log), "c");
    });
    // The order of adding, not of position: handlerAdded runs with each insertion, while the
    // pipeline itself now reads a, b, c.
    EXPECT_EQ(takeLog(), (Log{"b:added", "a:added", "c:added"}));

    onLoop([&] {
        auto& pipeline = channel->pipeline();
        channel->activate();
        pipeline.fireChannelRead(std::string("x"));
        pipeline.fireChannelReadComplete();
        pipeline.fireUserInboundEventTriggered(ChannelEvent::inputClosed);
        pipeline.fireErrorCaught(std::make_exception_ptr(std::runtime_error("e")));
        pipeline.fireChannelWritabilityChanged();
    });
    EXPECT_EQ(takeLog(), (Log{"a:active", "b:active", "c:active", "a:read", "b:read", "c:read", "a:readComplete",
                              "b:readComplete", "c:readComplete", "a:event", "b:event", "c:event", "a:error", "b:error",
                              "c:error", "a:writability", "b:writability", "c:writability"}));

    // From another thread: the calls hop onto the loop and keep their order.
    auto written = channel->write(std::string("m"));
    channel->flush();
    channel->read();
    // No handler consumes the event, so it passes all three and fails at the channel, which is why
    // no "core:" entry follows it in the log.
    auto event = channel->triggerUserOutboundEvent(42);
    EXPECT_NO_THROW(written.wait());
    try {
        event.wait();
        FAIL() << "an outbound event nobody handles is unsupported";
    } catch (const ChannelError& error) {
        EXPECT_EQ(error.kind(), ChannelError::Kind::operationUnsupported);
        EXPECT_STREQ(error.what(), "ChannelError.operationUnsupported");
    }
    EXPECT_EQ(takeLog(), (Log{"c:write", "b:write", "a:write", "core:write m", "c:flush", "b:flush", "a:flush", "core:flush",
                              "c:read-request", "b:read-request", "a:read-request", "core:read", "c:outboundEvent",
                              "b:outboundEvent", "a:outboundEvent"}));
}

TEST_F(ChannelPipelineTest, ClosingTearsThePipelineDownAfterTheInactiveEvent)
{
    onLoop([&] {
        for (const char* name : {"a", "b"}) channel->pipeline().addLast(std::make_shared<NotingHandler>(name, log), name);
        channel->activate();
    });
    // Drops the added and active entries.
    takeLog();

    EXPECT_NO_THROW(channel->close().wait());
    EXPECT_NO_THROW(channel->closeFuture().wait());
    // The close climbs from b to a to the core, then the inactive event runs down through both
    // handlers before either is removed.
    EXPECT_EQ(takeLog(), (Log{"b:close", "a:close", "core:close", "a:inactive", "b:inactive", "a:removed", "b:removed"}));
    EXPECT_TRUE(onLoop([&] { return channel->pipeline().names(); }).empty());

    // The pipeline is empty by now, so this close goes straight to the core, which finds the
    // channel inactive.
    try {
        channel->close().wait();
        FAIL() << "a second close must fail";
    } catch (const ChannelError& error) {
        EXPECT_EQ(error.kind(), ChannelError::Kind::alreadyClosed);
    }
}

TEST_F(ChannelPipelineTest, HandlersAreFoundByTypeAndNameAndMayRemoveThemselvesMidEvent)
{
    // Removes itself on the first read it sees, still passing that read on.
    struct OneShot : NotingHandler {
        using NotingHandler::NotingHandler;
        void channelRead(ChannelHandlerContext& c, std::any m) override
        {
            // The handler goes on to use its own name, its log and the context after this, so all
            // of them must outlast the removal.
            c.pipeline().remove(*this);
            NotingHandler::channelRead(c, std::move(m));
        }
    };
    onLoop([&] {
        auto& pipeline = channel->pipeline();
        pipeline.addLast(std::make_shared<NotingHandler>("a", log), "a");
        pipeline.addLast(std::make_shared<OneShot>("once", log), "once");
        // Added without a name, yet it counts among the four in names().
        pipeline.addLast(std::make_shared<StringHandler>());
        pipeline.addBefore("once", std::make_shared<NotingHandler>("b", log), "b");
        EXPECT_THROW(pipeline.addLast(std::make_shared<NotingHandler>("dup", log), "a"), std::invalid_argument);
        EXPECT_THROW(pipeline.addAfter("missing", std::make_shared<NotingHandler>("x", log)), std::invalid_argument);

        // Still four: the two refused additions left nothing behind.
        EXPECT_EQ(pipeline.names().size(), 4u);
        EXPECT_EQ(pipeline.names()[0], "a");
        EXPECT_EQ(pipeline.names()[1], "b");
        EXPECT_TRUE(pipeline.handler<StringHandler>());
        EXPECT_TRUE(pipeline.handler<OneShot>());
        EXPECT_EQ(pipeline.handler("b"), pipeline.context("b")->handler());
        EXPECT_FALSE(pipeline.handler("missing"));
    });
    takeLog();

    onLoop([&] {
        channel->pipeline().fireChannelRead(std::string("1"));
        channel->pipeline().fireChannelRead(std::string("2"));
    });
    // The first read passes a and b, then "once" removes itself before noting it; the second finds
    // only a and b. StringHandler also sees both reads but logs nothing.
    EXPECT_EQ(takeLog(), (Log{"a:read", "b:read", "once:removed", "once:read", "a:read", "b:read"}));
    EXPECT_FALSE(onLoop([&] { return channel->pipeline().handler<OneShot>() != nullptr; }));
}

TEST_F(ChannelPipelineTest, UnexpectedMessageTypesAreTypedErrors)
{
    auto strings = std::make_shared<StringHandler>();
    onLoop([&] { channel->pipeline().addLast(strings); });

    onLoop([&] { channel->pipeline().fireChannelRead(17); });
    // Has to be an ASSERT, as rethrowing a null exception_ptr is undefined.
    ASSERT_TRUE(strings->caught);
    try {
        std::rethrow_exception(strings->caught);
    } catch (const MessageTypeError& error) {
        // This is the spelling of std::string under libstdc++; another standard library would name
        // it differently.
        EXPECT_EQ(error.expectedType(), "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >");
        EXPECT_EQ(error.receivedType(), "int");
    }

    // The handler throws, so the double never reaches the core's cast; the string after it shows
    // that the channel still works.
    EXPECT_THROW(channel->write(3.5).wait(), MessageTypeError);
    EXPECT_NO_THROW(channel->write(std::string("fine")).wait());
}

TEST_F(ChannelPipelineTest, OptionsAreTypedAndUnknownOnesUnsupported)
{
    EXPECT_TRUE(channel->getOption(ChannelOptions::autoRead).wait());
    channel->setOption(ChannelOptions::autoRead, false).wait();
    EXPECT_FALSE(channel->getOption(ChannelOptions::autoRead).wait());
    // The synchronous getter returns the value directly instead of a future, so it is called on
    // the loop.
    EXPECT_FALSE(onLoop([&] { return channel->getOptionSync(ChannelOptions::autoRead); }));

    try {
        channel->setOption(ChannelOptions::allowRemoteHalfClosure, true).wait();
        FAIL() << "an option the channel does not know must be refused";
    } catch (const ChannelError& error) {
        EXPECT_EQ(error.kind(), ChannelError::Kind::operationUnsupported);
    }
    EXPECT_THROW(channel->getOption(ChannelOptions::keepAlive).wait(), ChannelError);
}
