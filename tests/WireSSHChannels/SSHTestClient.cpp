/*
 * Runs one SSH client connection on an event loop of its own and lets a test thread watch it. The
 * constructor blocks until the TCP connection is made; a test then waits for authentication and
 * opens channels or runs commands. Meanwhile the delegates answer the handler's questions about
 * credentials and host keys by completing promises at once. Recorders at the end of the pipelines
 * store what arrives under a mutex and wake waiters, so the test thread sees loop-side events only
 * through that lock or through futures.
 */
#include "SSHTestClient.h"

#include "Net/ChannelError.h"
#include "Net/ChannelEvent.h"
#include "Net/ChannelHandlerContext.h"
#include "Net/ClientBootstrap.h"
#include "WireSSH/Wire/SSHConnectionEvents.h"
#include "WireSSH/WireSSHError.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>

namespace wiressh::test {

Sha256::Sha256() : context_(EVP_MD_CTX_new())
{
    EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr);
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void Sha256::update(const void* data, std::size_t size)
{
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), data, size);
}

// Finalising ends the digest: the context takes no further updates afterwards, so call this once,
// after the last piece of data.
std::string Sha256::hexDigest()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest, &length);
    std::string hex;
    // Room for two digits and the terminator. The zero padding matters: a byte of 10 must become
    // "0a", or the text would lose its fixed 64 characters.
    char byte[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", digest[i]);
        hex += byte;
    }
    return hex;
}

// An exception_ptr can only be inspected by rethrowing it. The WireSSHError clause stands first so
// that its description() is used even if the error would also match std::exception.
std::string describe(const std::exception_ptr& error)
{
    if (!error) return "no error";
    try {
        std::rethrow_exception(error);
    } catch (const WireSSHError& e) {
        return e.description();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// ---- delegates -----------------------------------------------------------------------------------------------

OfferingDelegate::OfferingDelegate(std::string user, std::vector<WireSSHUserAuthenticationOffer::Offer> offers)
    : user_(std::move(user)), offers_(offers.begin(), offers.end())
{
}

// Takes offers from the front until one fits. A skipped offer is gone for good, even if its method
// becomes available in a later round. With a key and a password queued and only passwords
// accepted, the key is dropped and the password sent; the next call finds the queue empty and
// answers nullopt, meaning there is nothing left to try.
void OfferingDelegate::nextAuthenticationType(WireSSHAvailableUserAuthenticationMethods available,
                                              SSHPromise<std::optional<WireSSHUserAuthenticationOffer>> promise)
{
    using Offer = WireSSHUserAuthenticationOffer;
    while (!offers_.empty()) {
        auto offer = std::move(offers_.front());
        offers_.pop_front();
        const auto method = std::holds_alternative<Offer::PrivateKey>(offer) ? WireSSHAvailableUserAuthenticationMethods::publicKey()
                            : std::holds_alternative<Offer::Password>(offer)
                                ? WireSSHAvailableUserAuthenticationMethods::password()
                                : WireSSHAvailableUserAuthenticationMethods::keyboardInteractive();
        if (available.contains(method)) {
            promise.succeed(Offer(user_, "ssh-connection", std::move(offer)));
            return;
        }
    }
    promise.succeed(std::nullopt);
}

void AcceptingHostKeyDelegate::validateHostKey(const WireSSHPublicKey& hostKey, SSHPromise<void> promise)
{
    {
        // The lock covers only the store. Completing the promise inside it could run a
        // continuation that calls lastKey(), which would deadlock because this mutex is not
        // recursive.
        std::lock_guard lock(mutex_);
        lastKey_ = hostKey;
    }
    promise.succeed();
}

std::optional<WireSSHPublicKey> AcceptingHostKeyDelegate::lastKey() const
{
    std::lock_guard lock(mutex_);
    return lastKey_;
}

SSHClientConfiguration clientConfiguration(const std::string& user,
                                           std::vector<WireSSHUserAuthenticationOffer::Offer> offers,
                                           std::shared_ptr<AcceptingHostKeyDelegate> hostKeys)
{
    // With a delegate filled in here, SSHTestClient can pick it up from the configuration, and
    // hostKeys() is not null for configurations built by this function.
    if (!hostKeys) hostKeys = std::make_shared<AcceptingHostKeyDelegate>();
    return SSHClientConfiguration(std::make_shared<OfferingDelegate>(user, std::move(offers)), hostKeys);
}

// ---- recorders -----------------------------------------------------------------------------------------------

bool Recorder::waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    // The condition is tested before the first sleep, so a change recorded earlier is not missed.
    // Waiting gives up just one level of the recursive mutex, so the caller must not already hold
    // it, or handlers could not record anything.
    std::unique_lock lock(mutex_);
    return condition_.wait_for(lock, timeout, condition);
}

void Recorder::changed(const std::function<void()>& update)
{
    {
        std::lock_guard lock(mutex_);
        update();
    }
    // Waiters may be looking for different things, so all are woken to test their own condition.
    // The lock is released first so that they do not wake only to block on it.
    condition_.notify_all();
}

void ConnectionRecorder::channelActive(vorel::net::ChannelHandlerContext& context)
{
    changed([&] { ++activeEvents; });
    context.fireChannelActive();
}

void ConnectionRecorder::userInboundEventTriggered(vorel::net::ChannelHandlerContext&, std::any event)
{
    // The pointer form of any_cast yields null on a type mismatch, so other events change nothing
    // here. Events stop at this handler and are not passed on.
    changed([&] {
        if (std::any_cast<UserAuthSuccessEvent>(&event)) authenticated = true;
        if (const auto* banner = std::any_cast<WireUserAuthBannerEvent>(&event)) banners.push_back(banner->message);
    });
}

void ConnectionRecorder::errorCaught(vorel::net::ChannelHandlerContext&, std::exception_ptr error)
{
    changed([&] { errors.push_back(describe(error)); });
}

std::vector<std::string> ConnectionRecorder::errorList() const
{
    std::lock_guard lock(mutex_);
    return errors;
}

void ConnectionRecorder::handlerRemoved(vorel::net::ChannelHandlerContext&)
{
    changed([&] { removed = true; });
}

void ChannelRecorder::channelRead(vorel::net::ChannelHandlerContext&, std::any message)
{
    // The value form of any_cast throws on any other message type. The view points into data,
    // which therefore has to stay alive until the update below has run.
    const auto data = std::any_cast<SSHChannelData>(std::move(message));
    const auto view = data.data.readableView();
    changed([&] {
        // Error output is kept apart and counts neither towards received_ nor the hash: 10
        // ordinary bytes and 4 error bytes give receivedBytes() of 10. The return leaves only the
        // lambda, so waiters are still notified.
        if (data.type == SSHChannelData::DataType::stdErr) {
            errorOutput_.append(view.begin(), view.end());
            return;
        }
        received_ += view.size();
        // Either the hash or the text is fed, not both. Hashing keeps memory flat for long
        // streams, but output() then stays empty.
        if (hashOnly_)
            hash_.update(view.data(), view.size());
        else
            output_.append(view.begin(), view.end());
    });
}

void ChannelRecorder::userInboundEventTriggered(vorel::net::ChannelHandlerContext&, std::any event)
{
    changed([&] {
        // The optional stays empty until a status arrives, which keeps "no status yet" distinct
        // from an exit status of 0.
        if (const auto* status = std::any_cast<SSHChannelRequestEvent::ExitStatus>(&event)) exitStatus_ = status->exitStatus();
        if (const auto* signal = std::any_cast<SSHChannelRequestEvent::ExitSignal>(&event)) exitSignal_ = *signal;
        if (const auto* channelEvent = std::any_cast<vorel::net::ChannelEvent>(&event))
            if (*channelEvent == vorel::net::ChannelEvent::inputClosed) inputClosed_ = true;
        if (std::any_cast<ChannelSuccessEvent>(&event)) ++successes_;
        if (std::any_cast<ChannelFailureEvent>(&event)) ++failures_;
    });
}

void ChannelRecorder::errorCaught(vorel::net::ChannelHandlerContext&, std::exception_ptr error)
{
    changed([&] { errors_.push_back(describe(error)); });
}

void ChannelRecorder::channelInactive(vorel::net::ChannelHandlerContext& context)
{
    changed([&] { inactive_ = true; });
    context.fireChannelInactive();
}

// These accessors return copies, so the caller's value does not change while the loop thread goes
// on recording.
std::string ChannelRecorder::output() const { std::lock_guard lock(mutex_); return output_; }
std::string ChannelRecorder::errorOutput() const { std::lock_guard lock(mutex_); return errorOutput_; }
bool ChannelRecorder::isInactive() const { std::lock_guard lock(mutex_); return inactive_; }
bool ChannelRecorder::inputClosed() const { std::lock_guard lock(mutex_); return inputClosed_; }
int ChannelRecorder::successes() const { std::lock_guard lock(mutex_); return successes_; }
int ChannelRecorder::failures() const { std::lock_guard lock(mutex_); return failures_; }
std::optional<std::int64_t> ChannelRecorder::exitStatus() const { std::lock_guard lock(mutex_); return exitStatus_; }
std::optional<SSHChannelRequestEvent::ExitSignal> ChannelRecorder::exitSignal() const
{
    std::lock_guard lock(mutex_);
    return exitSignal_;
}
std::vector<std::string> ChannelRecorder::errors() const { std::lock_guard lock(mutex_); return errors_; }
std::uint64_t ChannelRecorder::receivedBytes() const { std::lock_guard lock(mutex_); return received_; }
// This finalises the hash, so ask for it once, after the stream has ended.
std::string ChannelRecorder::outputDigest() { std::lock_guard lock(mutex_); return hash_.hexDigest(); }

bool ChannelRecorder::waitUntilInactive(std::chrono::milliseconds timeout)
{
    return waitFor([this] { return inactive_; }, timeout);
}

// ---- client --------------------------------------------------------------------------------------------------

SSHTestClient::SSHTestClient(const std::string& host, int port, SSHClientConfiguration configuration,
                             std::function<void(vorel::net::Channel&)> beforeHandler,
                             std::optional<SSHChildChannelInitializer> inboundChannelInitializer,
                             std::function<void(WireSSHHandler&)> configureHandler)
    : group_(std::make_unique<vorel::net::EventLoopGroup>(1, "ssh-test")), loop_(group_->next()),
      recorder_(std::make_shared<ConnectionRecorder>()),
      hostKeys_(std::dynamic_pointer_cast<AcceptingHostKeyDelegate>(configuration.serverAuthDelegate))
{
    // The configuration is moved away here. hostKeys_ had to be taken from it earlier, in the
    // initialiser list, and is null when the configuration uses another kind of delegate.
    handler_ = std::make_shared<WireSSHHandler>(SSHConnectionRole::client(std::move(configuration)),
                                                vorel::net::ByteBufferAllocator{}, std::move(inboundChannelInitializer));
    // Runs before connecting, so the settings are in place before the handler sees traffic.
    if (configureHandler) configureHandler(*handler_);
    vorel::net::ClientBootstrap bootstrap(loop_);
    bootstrap.channelInitializer([handler = handler_, recorder = recorder_, beforeHandler](
                                     const std::shared_ptr<vorel::net::Channel>& channel) {
        // Order decides what each handler sees: those added by beforeHandler sit between the
        // socket and the SSH handler, while the recorder sits behind it and gets what it passes
        // inward.
        if (beforeHandler) beforeHandler(*channel);
        channel->pipeline().addLast(handler, "ssh");
        channel->pipeline().addLast(recorder, "recorder");
        return channel->eventLoop()->makeSucceededFuture();
    });
    connection_ = bootstrap.connect(host, static_cast<std::uint16_t>(port)).wait();
}

SSHTestClient::~SSHTestClient()
{
    // Closing needs a running loop, so it gets up to 10 seconds before the group is shut down.
    if (connection_) connection_->close().waitFor(10s);
    group_->shutdown();
}

bool SSHTestClient::waitForAuthentication(std::chrono::milliseconds timeout)
{
    // An error also ends the wait, so a failed sign-in need not use up the whole time-out. The
    // second check then tells success from failure; after a false result, an empty firstError()
    // means time ran out.
    return recorder_->waitFor([this] { return recorder_->authenticated || !recorder_->errors.empty(); }, timeout) &&
           recorder_->authenticated;
}

std::string SSHTestClient::firstError() const
{
    const auto errors = recorder_->errorList();
    return errors.empty() ? "" : errors.front();
}

vorel::net::Future<std::shared_ptr<vorel::net::Channel>>
SSHTestClient::openChannel(SSHChannelType type, std::shared_ptr<ChannelRecorder> recorder)
{
    auto promise = loop_->makePromise<std::shared_ptr<vorel::net::Channel>>();
    // The handler belongs to the loop, so the channel is created there and the future is returned
    // at once. The captured shared pointers keep handler and recorder alive until the task runs.
    loop_->execute([handler = handler_, promise, type, recorder] {
        handler->createChannel(promise, type,
                               [recorder](const std::shared_ptr<vorel::net::Channel>& channel, const SSHChannelType&) {
                                   // Adding the recorder during initialisation, not after the
                                   // future completes, keeps early events from slipping past it.
                                   if (recorder) channel->pipeline().addLast(recorder, "channel-recorder");
                                   return channel->eventLoop()->makeSucceededFuture();
                               });
    });
    return promise.future();
}

std::shared_ptr<vorel::net::Channel> SSHTestClient::exec(const std::string& command,
                                                         std::shared_ptr<ChannelRecorder> recorder)
{
    auto opened = openChannel(SSHChannelType::session(), recorder).waitFor(30s);
    if (!opened || opened->isFailure()) {
        // ADD_FAILURE marks the test failed but does not stop it, so callers must check for null.
        // An empty result means time-out; otherwise the future carries the error.
        ADD_FAILURE() << "session channel did not open: " << (opened ? describe(opened->error()) : "time-out");
        return nullptr;
    }
    auto channel = opened->value();
    // Nothing waits for the outcome here: output, exit status and errors reach the caller through
    // the recorder.
    channel->triggerUserOutboundEvent(SSHChannelRequestEvent::ExecRequest(command, true));
    return channel;
}

} // namespace wiressh::test
