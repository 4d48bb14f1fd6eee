/*
 * Runs blocking keyring calls on one thread and answers them on the thread that owns the object,
 * under a deadline. Each request becomes a job, shared by the queue and an entry in m_pending.
 * Either finish() with a result or expire() without one takes that entry out, so a request gets at
 * most one answer. m_mutex guards the queue, the running job, its cancellable and the stop flag;
 * m_pending and the timer have no lock and must stay on the owner's thread.
 */
#include "Core/KeyringWorker.h"

#include "Core/QueuedCall.h"
#include "Core/SecretServiceKeychain.h"

#include <gio/gio.h>

#include <algorithm>
#include <vector>

namespace vorel {

QString KeyringReply::message() const
{
    return timedOut ? KeyringWorker::noAnswerSentence() : QString();
}

KeychainRead KeyringBatchReply::value(const QString& account) const
{
    // An account outside the batch reads as failed, not as notFound, so it cannot pass for an item
    // that does not exist.
    return reads.value(account, KeychainRead{KeychainRead::Status::failed, {}});
}

bool KeyringBatchReply::anyFailed() const
{
    // The timeout is tested by itself because a batch of no accounts has no failed read to find.
    return timedOut || std::any_of(reads.cbegin(), reads.cend(), [](const KeychainRead& r) { return r.failed(); });
}

QString KeyringWorker::noAnswerSentence()
{
    return QStringLiteral("The keyring did not answer, so the saved secrets could not be read.");
}

KeyringWorker::KeyringWorker(std::chrono::milliseconds deadline, QString serviceName, QObject* parent)
    : QObject(parent)
    , m_deadline(deadline)
    , m_serviceName(std::move(serviceName))
    , m_thread([this] { run(); })
{
    m_deadlineTimer.setSingleShot(true);
    connect(&m_deadlineTimer, &QTimer::timeout, this, &KeyringWorker::expire);
}

KeyringWorker::~KeyringWorker()
{
    GCancellable* running = nullptr;
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock, so run() cannot miss it between testing its wait condition and going
        // to sleep.
        m_stopping = true;
        for (const auto& job : m_queue) job->abandoned = true;
        m_queue.clear();
        // The extra reference keeps the cancellable alive after the lock is released, when run()
        // may drop its own. The cancel itself happens outside the lock because GIO calls the
        // cancelled handlers inside it.
        if (m_runningCancellable) running = G_CANCELLABLE(g_object_ref(m_runningCancellable));
    }
    m_wake.notify_all();
    if (running) {
        g_cancellable_cancel(running);
        g_object_unref(running);
    }
    // Waits for the keyring call in progress to return; the members that run() uses are destroyed
    // only after this.
    m_thread.join();
}

void KeyringWorker::read(const QString& account, QObject* context, std::function<void(const KeyringReadReply&)> done)
{
    perform<KeychainRead>([account](const SecretServiceKeychain& keychain) { return keychain.read(account); },
                          context, [done = std::move(done)](std::optional<KeychainRead> read) {
                              KeyringReadReply reply;
                              // An empty optional means the deadline passed; reply.read then keeps
                              // its initial failed status.
                              reply.timedOut = !read;
                              if (read) reply.read = std::move(*read);
                              done(reply);
                          });
}

void KeyringWorker::readAll(const QStringList& accounts, QObject* context,
                            std::function<void(const KeyringBatchReply&)> done)
{
    using Reads = QHash<QString, KeychainRead>;
    perform<Reads>(
        [accounts](const SecretServiceKeychain& keychain) {
            Reads reads;
            for (const QString& account : accounts) reads.insert(account, keychain.read(account));
            return reads;
        },
        context,
        [accounts, done = std::move(done)](std::optional<Reads> reads) {
            KeyringBatchReply reply;
            reply.timedOut = !reads;
            if (reads)
                reply.reads = std::move(*reads);
            else
                for (const QString& account : accounts)
                    reply.reads.insert(account, KeychainRead{KeychainRead::Status::failed, {}});
            done(reply);
        });
}

namespace {

std::function<void(std::optional<bool>)> writeReply(std::function<void(const KeyringWriteReply&)> done)
{
    return [done = std::move(done)](std::optional<bool> written) {
        KeyringWriteReply reply;
        reply.timedOut = !written;
        // False with timedOut unset means the keyring call itself reported failure; false with
        // timedOut set means no answer came.
        reply.done = written.value_or(false);
        done(reply);
    };
}

} // namespace

void KeyringWorker::save(const QString& value, const QString& account, KeychainAccessibility accessibility,
                         QObject* context, std::function<void(const KeyringWriteReply&)> done)
{
    perform<bool>([value, account, accessibility](const SecretServiceKeychain& keychain) {
        return keychain.save(value, account, accessibility);
    }, context, writeReply(std::move(done)));
}

void KeyringWorker::remove(const QString& account, QObject* context, std::function<void(const KeyringWriteReply&)> done)
{
    perform<bool>([account](const SecretServiceKeychain& keychain) { return keychain.remove(account); }, context,
                  writeReply(std::move(done)));
}

void KeyringWorker::modificationDate(const QString& account, QObject* context,
                                     std::function<void(std::optional<QDateTime>, bool)> done)
{
    using Date = std::optional<QDateTime>;
    perform<Date>([account](const SecretServiceKeychain& keychain) { return keychain.modificationDate(account); },
                  context, [done = std::move(done)](std::optional<Date> date) {
                      // Two optionals are nested: the outer one is empty when no answer came, the
                      // inner one when the answer held no date. Both give an empty date, and the
                      // flag tells them apart.
                      done(date ? *date : std::nullopt, !date);
                  });
}

void KeyringWorker::submit(std::function<std::any(const SecretServiceKeychain&)> work, QObject* context,
                           std::function<void(std::any*)> deliver)
{
    auto job = std::make_shared<Job>();
    job->id = m_nextId++;
    job->work = std::move(work);

    Pending pending;
    pending.job = job;
    pending.context = context;
    // A QPointer is null both when no context was given and when the context has been destroyed.
    // The flag separates them: the first still gets its callback, the second does not.
    pending.hasContext = context != nullptr;
    pending.deliver = std::move(deliver);
    // A request made while the prompt is up starts with its clock stopped and the full allowance
    // saved for when the prompt goes.
    if (m_promptShown) {
        pending.deadline = QDeadlineTimer(QDeadlineTimer::Forever);
        pending.remaining = m_deadline;
    } else {
        pending.deadline = QDeadlineTimer(m_deadline);
    }
    m_pending.emplace(job->id, std::move(pending));
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(job);
    }
    m_wake.notify_one();
    armTimer();
}

void KeyringWorker::run()
{
    for (;;) {
        std::shared_ptr<Job> job;
        GCancellable* cancellable = nullptr;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping) return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
            // Tested under the lock that also publishes m_running. expire() sets the mark before
            // cancelRunning() takes this lock, so either the mark is seen here or the job is found
            // running and gets cancelled.
            if (job->abandoned) continue;
            cancellable = g_cancellable_new();
            m_running = job;
            m_runningCancellable = cancellable;
        }
        const SecretServiceKeychain keychain(m_serviceName, cancellable);
        // Runs without the lock, so submit() and expire() are not held up by a slow keyring.
        auto result = std::make_shared<std::any>(job->work(keychain));
        {
            std::lock_guard lock(m_mutex);
            // Cleared before the unref below, so no other thread can take a reference to a freed
            // cancellable.
            m_running.reset();
            m_runningCancellable = nullptr;
        }
        g_object_unref(cancellable);
        if (job->abandoned) continue;
        // Queued to the worker object's own thread; dropped by Qt if the
        // object is gone by then (the destructor joins this thread first).
        queueOnMainThread(this, [this, id = job->id, result] { finish(id, result); });
    }
}

void KeyringWorker::finish(quint64 id, const std::shared_ptr<std::any>& result)
{
    const auto found = m_pending.find(id);
    if (found == m_pending.end()) return; // answered already, as timed out
    // The entry leaves the map before the callback runs, because the callback may make new
    // requests or destroy this worker. Nothing may touch a member after deliver().
    Pending pending = std::move(found->second);
    m_pending.erase(found);
    armTimer();
    if (!pending.hasContext || pending.context) pending.deliver(result.get());
}

void KeyringWorker::cancelRunning(const std::shared_ptr<Job>& job)
{
    GCancellable* running = nullptr;
    {
        std::lock_guard lock(m_mutex);
        // The worker may have moved on to a later job, which must not be cancelled in place of
        // this one.
        if (m_running == job && m_runningCancellable)
            running = G_CANCELLABLE(g_object_ref(m_runningCancellable));
    }
    if (!running) return;
    g_cancellable_cancel(running);
    g_object_unref(running);
}

void KeyringWorker::expire()
{
    if (m_promptShown) return;
    std::vector<Pending> late;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->second.deadline.hasExpired()) {
            late.push_back(std::move(it->second));
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
    for (const Pending& pending : late) {
        // Must come before cancelRunning(): a job still in the queue has no cancellable yet and is
        // stopped by this mark alone.
        pending.job->abandoned = true;
        cancelRunning(pending.job);
    }
    armTimer();
    // Callbacks last: one may make new requests or even destroy this worker.
    for (const Pending& pending : late)
        if (!pending.hasContext || pending.context) pending.deliver(nullptr);
}

void KeyringWorker::armTimer()
{
    if (m_promptShown || m_pending.empty()) {
        m_deadlineTimer.stop();
        return;
    }
    QDeadlineTimer earliest(QDeadlineTimer::Forever);
    for (const auto& [id, pending] : m_pending) earliest = std::min(earliest, pending.deadline);
    // One timer serves all requests by following the earliest deadline. With 10 s allowed and
    // requests made at 0 s and 4 s, it fires at 10 s for the first and is then set to 4 s for the
    // second.
    m_deadlineTimer.start(std::chrono::milliseconds(std::max<qint64>(earliest.remainingTime(), 0)));
}

void KeyringWorker::setUnlockPromptShown(bool shown)
{
    // A repeated call must change nothing: a second true would read the endless deadline's
    // remaining time, -1, and save it as 0, so every request would expire once the prompt went.
    if (shown == m_promptShown) return;
    m_promptShown = shown;
    for (auto& [id, pending] : m_pending) {
        if (shown) {
            // A prompt that comes up 3 s into a 10 s deadline saves 7 s, and the request gets
            // those 7 s back however long the prompt stays.
            pending.remaining = std::chrono::milliseconds(std::max<qint64>(pending.deadline.remainingTime(), 0));
            pending.deadline = QDeadlineTimer(QDeadlineTimer::Forever);
        } else {
            pending.deadline = QDeadlineTimer(pending.remaining);
        }
    }
    armTimer();
}

} // namespace vorel
