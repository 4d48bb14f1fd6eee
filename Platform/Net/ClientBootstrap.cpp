/*
 * Turns a host and port into a connected channel. connect() picks a loop, posts a ConnectAttempt
 * to it and returns a future at once; the rest runs on that loop. start() sets the options, arms
 * the timeout and runs the initializer, then resolve() gathers addresses and tryNext() works
 * through them one at a time. Each outcome, good or bad, goes through finish(), which settles the
 * promise once. Callbacks hold the attempt by shared pointer, since nobody else keeps it alive.
 */
#include "ClientBootstrap.h"

#include "ConnectError.h"
#include "EventLoopGroup.h"
#include "IOError.h"
#include "SocketChannel.h"

#include <asio/ip/tcp.hpp>

namespace vorel::net {

namespace {

// One connection in the making, from resolution to the first address that answers. Lives on the loop.
class ConnectAttempt : public std::enable_shared_from_this<ConnectAttempt> {
public:
    ConnectAttempt(std::shared_ptr<EventLoop> loop, std::string host, std::uint16_t port,
                   Promise<std::shared_ptr<Channel>> result)
        : loop_(std::move(loop)), host_(std::move(host)), port_(port), result_(std::move(result)),
          resolver_(loop_->ioContext())
    {
    }

    void start(const std::vector<ClientBootstrap::OptionSetter>& options, const ChannelInitializer& initializer,
               std::chrono::nanoseconds timeout)
    {
        channel_ = SocketChannel::create(loop_);
        try {
            // Set before the caller's options, so that one of them can turn it off again.
            channel_->setOptionSync(ChannelOptions::tcpNoDelay, true);
            for (const auto& setOption : options) setOption(*channel_);
        } catch (...) {
            finish(std::current_exception());
            return;
        }
        auto self = shared_from_this();
        // Armed before the initializer runs, so its time, the resolution and all the connects
        // share the one limit.
        timer_ = loop_->scheduleTask(timeout, [self] {
            self->resolver_.cancel();
            self->finish(std::make_exception_ptr(ChannelError(ChannelError::Kind::connectTimeout)));
        });
        auto ready = initializer ? callInitializer(initializer) : loop_->makeSucceededFuture();
        ready.whenComplete([self](const Result<void>& outcome) {
            if (outcome.isFailure())
                self->finish(outcome.error());
            else
                self->resolve();
        });
    }

private:
    Future<void> callInitializer(const ChannelInitializer& initializer)
    {
        // A throw becomes a failed future, so start() handles it just like an initializer that
        // fails later.
        try {
            return initializer(channel_);
        } catch (...) {
            return loop_->makeFailedFuture(std::current_exception());
        }
    }

    void resolve()
    {
        // The timeout may have ended the attempt while the initializer's future was still pending.
        if (done_) return;
        if (auto numeric = SocketAddress::parseIP(host_, port_)) {
            addresses_.push_back(*numeric);
            tryNext();
            return;
        }
        auto self = shared_from_this();
        resolver_.async_resolve(host_, std::to_string(port_),
                                [self](const std::error_code& error, asio::ip::tcp::resolver::results_type results) {
                                    // Cancelling the resolver still runs this handler, and results
                                    // may already have been queued when the timer fired.
                                    if (self->done_) return;
                                    if (error) {
                                        self->finish(std::make_exception_ptr(ConnectError(self->host_, self->port_, error.message())));
                                        return;
                                    }
                                    for (const auto& entry : results)
                                        self->addresses_.push_back(SocketAddress::fromEndpoint(entry.endpoint()));
                                    self->tryNext();
                                });
    }

    // Starts one connect; its failure is recorded and leads back here. With two addresses that
    // both fail, next_ goes 0, 1, 2, and the third call reports two failures. An empty list is
    // reported at once, with none.
    void tryNext()
    {
        if (done_) return;
        if (next_ == addresses_.size()) {
            finish(std::make_exception_ptr(ConnectError(host_, port_, std::move(failures_))));
            return;
        }
        const SocketAddress target = addresses_[next_++];
        auto self = shared_from_this();
        channel_->connect(target).whenComplete([self, target](const Result<void>& outcome) {
            if (self->done_) return;
            if (outcome.isSuccess()) {
                self->finish(nullptr);
                return;
            }
            self->failures_.push_back({target, outcome.error()});
            self->tryNext();
        });
    }

    void finish(std::exception_ptr error)
    {
        if (done_) return;
        // Set before the close below, so a connect that the close makes fail finds the attempt
        // done and does not try the next address.
        done_ = true;
        timer_.cancel();
        if (!error) {
            result_.succeed(std::shared_ptr<Channel>(channel_));
            return;
        }
        // Closing also takes the initializer's handlers out again, so they can fail what they hold.
        if (channel_) channel_->close(CloseMode::all, std::nullopt);
        result_.fail(error);
    }

    std::shared_ptr<EventLoop> loop_;
    std::string host_;
    std::uint16_t port_;
    Promise<std::shared_ptr<Channel>> result_;
    asio::ip::tcp::resolver resolver_;
    std::shared_ptr<SocketChannel> channel_;
    ScheduledTask timer_;
    std::vector<SocketAddress> addresses_;
    std::size_t next_ = 0;
    std::vector<ConnectError::AttemptFailure> failures_;
    bool done_ = false;
};

} // namespace

ClientBootstrap::ClientBootstrap(std::shared_ptr<EventLoop> loop) : nextLoop_([loop] { return loop; }) {}

// The group is asked anew on each connect(), so connections spread over its loops.
ClientBootstrap::ClientBootstrap(EventLoopGroup& group) : nextLoop_([&group] { return group.next(); }) {}

ClientBootstrap& ClientBootstrap::connectTimeout(std::chrono::nanoseconds timeout)
{
    timeout_ = timeout;
    return *this;
}

ClientBootstrap& ClientBootstrap::channelInitializer(ChannelInitializer initializer)
{
    initializer_ = std::move(initializer);
    return *this;
}

Future<std::shared_ptr<Channel>> ClientBootstrap::connect(std::string host, std::uint16_t port) const
{
    auto loop = nextLoop_();
    auto promise = loop->makePromise<std::shared_ptr<Channel>>();
    auto attempt = std::make_shared<ConnectAttempt>(loop, std::move(host), port, promise);
    // The recipe is copied into the task, so the bootstrap can be changed or destroyed before the
    // loop gets to it.
    const bool accepted = loop->execute([attempt, options = options_, initializer = initializer_, timeout = timeout_] {
        attempt->start(options, initializer, timeout);
    });
    // The dropped task never reaches finish(), so the promise is failed here.
    if (!accepted) promise.fail(EventLoopError(EventLoopError::Kind::shutdown));
    return promise.future();
}

Future<std::shared_ptr<Channel>> ClientBootstrap::connect(const SocketAddress& address) const
{
    // Passed on as text, which resolve() tries to parse as an IP before it asks the resolver.
    return connect(address.ipAddress(), address.port());
}

} // namespace vorel::net
