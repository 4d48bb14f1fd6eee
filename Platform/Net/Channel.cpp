/*
 * Passes channel calls to the pipeline by way of onLoop and finishes a close. The overloads that
 * return a future make a promise, hand it to the overload that takes one and return its future.
 * When onLoop does not accept a call, its promise is failed here, so the caller is not left
 * waiting. finishClose comes last: it removes the handlers and completes closePromise_.
 */
#include "Channel.h"

namespace vorel::net {

Channel::Channel(std::shared_ptr<EventLoop> loop)
    : loop_(std::move(loop)), pipeline_(std::make_unique<ChannelPipeline>(*this)), closePromise_(loop_)
{
}

Channel::~Channel() = default;

namespace {
// A call that could not reach the loop any more still completes its promise.
void failIfRejected(bool accepted, const std::optional<Promise<void>>& promise)
{
    if (!accepted && promise) promise->fail(ChannelError(ChannelError::Kind::ioOnClosedChannel));
}
} // namespace

void Channel::write(std::any message, std::optional<Promise<void>> promise)
{
    // The message is moved into the task, but the promise is copied: failIfRejected still needs it
    // if the task is refused. The lambda is mutable so that it can move both onward.
    failIfRejected(onLoop([this, message = std::move(message), promise]() mutable {
                       pipeline_->write(std::move(message), std::move(promise));
                   }),
                   promise);
}

Future<void> Channel::write(std::any message)
{
    auto promise = loop_->makePromise<void>();
    // Passed as a copy, since the future is taken from our own promise afterwards.
    write(std::move(message), promise);
    return promise.future();
}

void Channel::writeAndFlush(std::any message, std::optional<Promise<void>> promise)
{
    failIfRejected(onLoop([this, message = std::move(message), promise]() mutable {
                       pipeline_->writeAndFlush(std::move(message), std::move(promise));
                   }),
                   promise);
}

Future<void> Channel::writeAndFlush(std::any message)
{
    auto promise = loop_->makePromise<void>();
    writeAndFlush(std::move(message), promise);
    return promise.future();
}

void Channel::flush()
{
    // There is no promise to fail, so the result of onLoop is not used.
    onLoop([this] { pipeline_->flush(); });
}

void Channel::read()
{
    onLoop([this] { pipeline_->read(); });
}

void Channel::close(CloseMode mode, std::optional<Promise<void>> promise)
{
    failIfRejected(onLoop([this, mode, promise]() mutable { pipeline_->close(mode, std::move(promise)); }), promise);
}

Future<void> Channel::close(CloseMode mode)
{
    auto promise = loop_->makePromise<void>();
    close(mode, promise);
    return promise.future();
}

void Channel::triggerUserOutboundEvent(std::any event, std::optional<Promise<void>> promise)
{
    failIfRejected(onLoop([this, event = std::move(event), promise]() mutable {
                       pipeline_->triggerUserOutboundEvent(std::move(event), std::move(promise));
                   }),
                   promise);
}

Future<void> Channel::triggerUserOutboundEvent(std::any event)
{
    auto promise = loop_->makePromise<void>();
    triggerUserOutboundEvent(std::move(event), promise);
    return promise.future();
}

void Channel::triggerUserOutboundEvent0(std::any, std::optional<Promise<void>> promise)
{
    // This base version supports no events; without a promise the event is dropped silently.
    if (promise) promise->fail(ChannelError(ChannelError::Kind::operationUnsupported));
}

// Options have no promise to carry the failure, so it is thrown to the caller.
void Channel::setOption0(std::string_view, std::any) { throw ChannelError(ChannelError::Kind::operationUnsupported); }

std::any Channel::getOption0(std::string_view) const { throw ChannelError(ChannelError::Kind::operationUnsupported); }

// Needs a channel owned by a shared_ptr, as shared_from_this throws otherwise; it cannot be called
// from the constructor or destructor.
void Channel::finishClose(std::exception_ptr error)
{
    // The first call decides the outcome: a later one is ignored, even if it brings an error.
    if (closeFinishing_) return;
    closeFinishing_ = true;
    // A later turn, so the events of the close itself (inactive, failed writes) reach the handlers first.
    auto task = [self = shared_from_this(), error] {
        // self keeps the channel alive until this has run. Handlers go first, so they are already
        // removed when closePromise_ completes.
        self->pipeline_->removeHandlers();
        if (error)
            self->closePromise_.fail(error);
        else
            self->closePromise_.succeed();
    };
    // execute is given a copy, so task can still be run here if the loop refuses it.
    if (loop_->execute(task)) return;
    // Running the task directly is limited to the loop's own thread, because it touches the
    // handlers; on another thread just the promise is completed.
    if (loop_->inEventLoop()) {
        task(); // the loop is draining its last tasks
    } else if (error) {
        closePromise_.fail(error); // the loop has stopped: nobody can run the handlers any more
    } else {
        closePromise_.succeed();
    }
}

} // namespace vorel::net
