/*
 * Decides whether a server's host key is trusted by looking it up in the store and, when it is
 * unknown or changed, putting a question to the installed asker. An unknown key joins a shared
 * list of waiters for its host and port; the first waiter schedules the question, and the answer
 * takes the whole list out and resumes it in order. A changed key skips that list. The asker and
 * the waiters are process-wide, each behind its own mutex, and callbacks run after these locks are
 * released. Work handed to the main thread captures a copy of the delegate, so the original may be
 * gone by then.
 */
#include "SSH/VorelHostKeyDelegate.h"

#include "SSH/HostKeyError.h"
#include "SSH/HostKeyStore.h"
#include "Core/MainThread.h"
#include "WireSSH/KeyExchange/WireSSHPublicKey.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace vorel {

namespace {

// Takes one decision (trust or not) from an asker; dropping it unanswered
// answers "do not trust", so a connection never waits on a lost question.
class AnswerOnce {
public:
    explicit AnswerOnce(std::function<void(bool)> decide) : decide_(std::move(decide)) {}
    // A copy would bring its own destructor and so a second answer.
    AnswerOnce(const AnswerOnce&) = delete;
    AnswerOnce& operator=(const AnswerOnce&) = delete;
    ~AnswerOnce() { answer(false); }

    void answer(bool trusted)
    {
        // The exchange lets just the first call through, so the destructor's "no" has no effect
        // after a real answer. Without one, decide_ runs on the thread that drops the last
        // reference.
        if (!answered_.exchange(true)) decide_(trusted);
    }

private:
    std::function<void(bool)> decide_;
    std::atomic<bool> answered_ {false};
};

struct AskerSlot {
    std::mutex mutex;
    VorelHostKeyDelegate::Asker asker;
};

AskerSlot& askerSlot()
{
    static AskerSlot slot;
    return slot;
}

// Connections waiting for the first-use question of one host and port, in the
// order they arrived; the first is the one whose key the question shows.
using Waiter = std::function<void(bool trusted, bool firstWaiter)>;

// An entry exists exactly while a first-use question for its key is scheduled or open. It is
// created together with its first waiter, so its list is not empty.
struct PendingHostKeyPrompts {
    std::mutex mutex;
    std::map<std::string, std::vector<Waiter>> waiters;
};

PendingHostKeyPrompts& pendingHostKeyPrompts()
{
    static PendingHostKeyPrompts pending;
    return pending;
}

// Takes the list out under the lock and calls the waiters after it: a completion that starts
// another validation would need the same mutex. A connection arriving after the removal finds no
// entry and starts a question of its own.
void resumeHostKeyWaiters(const std::string& key, bool trusted)
{
    std::vector<Waiter> waiters;
    {
        auto& pending = pendingHostKeyPrompts();
        std::lock_guard lock(pending.mutex);
        auto found = pending.waiters.find(key);
        if (found != pending.waiters.end()) {
            waiters = std::move(found->second);
            pending.waiters.erase(found);
        }
    }
    // Order matters: waiter 0 stores the shown key, and the later ones then compare their own keys
    // with the store.
    for (std::size_t i = 0; i < waiters.size(); ++i) waiters[i](trusted, i == 0);
}

// Asks on the main thread; `decide` gets the answer exactly once.
void ask(const HostKeyQuestion& question, std::function<void(bool)> decide)
{
    VorelHostKeyDelegate::Asker asker;
    {
        auto& slot = askerSlot();
        std::lock_guard lock(slot.mutex);
        // Copied so that the asker runs without the lock and may itself take its time or call
        // setAsker().
        asker = slot.asker;
    }
    // Shared because std::function needs a copyable callable and AnswerOnce is not one. When the
    // last copy of the answer function goes, the destructor answers.
    auto once = std::make_shared<AnswerOnce>(std::move(decide));
    if (!asker) return; // `once` is dropped: not trusted
    asker(question, [once](bool trusted) { once->answer(trusted); });
}

} // namespace

VorelHostKeyDelegate::VorelHostKeyDelegate(std::string host, int port)
    : VorelHostKeyDelegate(std::move(host), port, HostKeyStore::shared())
{
}

// Only a pointer to the store is kept, also in the copies that wait for an answer, so the store
// must outlive all pending questions.
VorelHostKeyDelegate::VorelHostKeyDelegate(std::string host, int port, HostKeyStore& store)
    : host_(std::move(host)), port_(port), store_(&store)
{
}

void VorelHostKeyDelegate::setAsker(Asker asker)
{
    auto& slot = askerSlot();
    std::lock_guard lock(slot.mutex);
    slot.asker = std::move(asker);
}

// Counts the connection that raised the question too. The number falls to 0 when the answer takes
// the list out, before the waiters have run.
std::size_t VorelHostKeyDelegate::connectionsAwaitingFirstUseAnswer(const std::string& host, int port)
{
    auto& pending = pendingHostKeyPrompts();
    std::lock_guard lock(pending.mutex);
    const auto found = pending.waiters.find(HostKeyStore::entryKey(host, port));
    return found == pending.waiters.end() ? 0 : found->second.size();
}

void VorelHostKeyDelegate::validateHostKey(const wiressh::WireSSHPublicKey& hostKey,
                                           wiressh::SSHPromise<void> validationCompletePromise)
{
    validateHostKeyLine(hostKey.openSSHPublicKeyText(), [promise = std::move(validationCompletePromise)](std::exception_ptr error) {
        if (error)
            promise.fail(error);
        else
            promise.succeed();
    });
}

void VorelHostKeyDelegate::validateHostKeyLine(const std::string& keyLine, Completion completion) const
{
    // The lookup runs on the calling thread, so a matching key completes without a trip to the
    // main thread.
    const auto result = store_->lookup(host_, port_, keyLine);
    switch (result.kind) {
    case HostKeyStore::LookupResult::Kind::match:
        completion(nullptr);
        return;
    case HostKeyStore::LookupResult::Kind::changed:
        // Every connection that meets a changed key gets its own question.
        runOnMainThread([self = *this, keyLine, fingerprint = result.fingerprint, completion = std::move(completion)] {
            self.promptChangedKey(keyLine, fingerprint, completion);
        });
        return;
    case HostKeyStore::LookupResult::Kind::unknown:
        break;
    }

    const std::string key = HostKeyStore::entryKey(host_, port_);
    Waiter waiter = [self = *this, keyLine, fingerprint = result.fingerprint,
                     completion = std::move(completion)](bool trusted, bool firstWaiter) {
        self.finishFirstUse(keyLine, fingerprint, completion, trusted, firstWaiter);
    };
    {
        // Finding and inserting share one lock, or two connections arriving together could both
        // see no entry and both ask. With A, B and C for one host, A creates the entry and goes on
        // to schedule the question, while B and C append themselves and return.
        auto& pending = pendingHostKeyPrompts();
        std::lock_guard lock(pending.mutex);
        auto found = pending.waiters.find(key);
        if (found != pending.waiters.end()) {
            found->second.push_back(std::move(waiter));
            return;
        }
        pending.waiters[key].push_back(std::move(waiter));
    }
    // Outside the lock, because promptFirstUse() can lead to resumeHostKeyWaiters(), which locks
    // the same mutex.
    runOnMainThread([self = *this, keyLine, fingerprint = result.fingerprint] { self.promptFirstUse(keyLine, fingerprint); });
}

void VorelHostKeyDelegate::promptChangedKey(const std::string& keyLine, const std::string& fingerprint,
                                            Completion completion) const
{
    HostKeyQuestion question {HostKeyQuestion::Kind::changedKey, host_, port_, fingerprint};
    ask(question, [self = *this, keyLine, fingerprint, completion = std::move(completion)](bool trusted) {
        if (!trusted) {
            completion(std::make_exception_ptr(HostKeyError::changed(self.host_, fingerprint)));
            return;
        }
        // Replacing the entry drops the old key and stores the new one in one write.
        self.store_->remember(self.host_, self.port_, keyLine);
        completion(nullptr);
    });
}

void VorelHostKeyDelegate::promptFirstUse(const std::string& keyLine, const std::string& fingerprint) const
{
    const std::string key = HostKeyStore::entryKey(host_, port_);
    // Another connection's answer may have stored this very key meanwhile.
    if (store_->lookup(host_, port_, keyLine).kind == HostKeyStore::LookupResult::Kind::match) {
        resumeHostKeyWaiters(key, true);
        return;
    }
    HostKeyQuestion question {HostKeyQuestion::Kind::firstUse, host_, port_, fingerprint};
    // Captures just the key: the waiters are looked up when the answer comes, so those that joined
    // while the question was open are included.
    ask(question, [key](bool trusted) { resumeHostKeyWaiters(key, trusted); });
}

// Ends one waiter's validation. If the first waiter showed key K1 and the user trusts it, K1 is
// stored; a second waiter with K1 then matches and passes, while one that brought K2 fails as
// changed. A refusal fails them all, whichever key they brought.
void VorelHostKeyDelegate::finishFirstUse(const std::string& keyLine, const std::string& fingerprint,
                                          const Completion& completion, bool trusted, bool firstWaiter) const
{
    if (!trusted) {
        completion(std::make_exception_ptr(HostKeyError::rejected()));
        return;
    }
    if (firstWaiter) {
        store_->remember(host_, port_, keyLine);
        completion(nullptr);
        return;
    }
    // A later waiter is trusted only when it presented the key that was shown.
    if (store_->lookup(host_, port_, keyLine).kind == HostKeyStore::LookupResult::Kind::match) {
        completion(nullptr);
        return;
    }
    completion(std::make_exception_ptr(HostKeyError::changed(host_, fingerprint)));
}

} // namespace vorel
