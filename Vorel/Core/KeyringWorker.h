#pragma once

#include "Core/Keychain.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <any>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

struct _GCancellable;

namespace vorel {

class SecretServiceKeychain;

// Set on every reply that came too late: the keyring gave no answer within
// the deadline, so a read counts as failed and a write as not done.
struct KeyringReply {
    bool timedOut = false;
    // The sentence to show when the reply came too late, else empty.
    QString message() const;
};

struct KeyringReadReply : KeyringReply {
    KeychainRead read{KeychainRead::Status::failed, {}};
};

struct KeyringBatchReply : KeyringReply {
    // One read per requested account; every one failed when timed out.
    QHash<QString, KeychainRead> reads;
    // The read of `account`; failed when it was not part of the batch.
    KeychainRead value(const QString& account) const;
    bool anyFailed() const;
};

struct KeyringWriteReply : KeyringReply {
    bool done = false;
};

// The one owner of the keyring calls. The keyring daemon may take minutes to
// answer (or never answer while it is stopped), so nothing on the main thread
// ever calls it: requests are queued to one worker thread that runs them in
// order, and each reply comes back to the main thread as a queued call, to
// the callback given with the request. A request that has no answer within
// the deadline is answered there and then with a timed-out reply (failed);
// the keyring call in progress is cancelled and the requests still queued
// behind it are dropped. The deadline does not run while the keyring's own
// unlock prompt is up.
//
// Callbacks run on the thread that made the worker (the main thread), never
// inside the call that made the request, and not at all once their context
// object is gone or the worker is destroyed. A write the keyring received
// before its deadline passed may still be carried out by the daemon later.
class KeyringWorker : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultDeadline{10'000};

    // "The keyring did not answer, so the saved secrets could not be read."
    static QString noAnswerSentence();

    explicit KeyringWorker(std::chrono::milliseconds deadline = defaultDeadline,
                           QString serviceName = keychainServiceName, QObject* parent = nullptr);
    ~KeyringWorker() override;
    KeyringWorker(const KeyringWorker&) = delete;
    KeyringWorker& operator=(const KeyringWorker&) = delete;

    void read(const QString& account, QObject* context, std::function<void(const KeyringReadReply&)> done);
    // Several accounts in one request, read one after the other on the worker.
    void readAll(const QStringList& accounts, QObject* context, std::function<void(const KeyringBatchReply&)> done);
    // An empty value deletes the item (as keychainSave does).
    void save(const QString& value, const QString& account, KeychainAccessibility accessibility, QObject* context,
              std::function<void(const KeyringWriteReply&)> done);
    void remove(const QString& account, QObject* context, std::function<void(const KeyringWriteReply&)> done);
    void modificationDate(const QString& account, QObject* context,
                          std::function<void(std::optional<QDateTime> date, bool timedOut)> done);

    // Any sequence of keyring calls that belongs together (a save that puts
    // back what it changed when one item is refused), run on the worker as
    // one request under one deadline. `work` must touch nothing but the
    // keychain it is given and its own captures. `done` gets nothing when
    // the deadline passed.
    template <class Result>
    void perform(std::function<Result(const SecretServiceKeychain&)> work, QObject* context,
                 std::function<void(std::optional<Result>)> done)
    {
        submit([work = std::move(work)](const SecretServiceKeychain& keychain) { return std::any(work(keychain)); },
               context, [done = std::move(done)](std::any* result) {
                   done(result ? std::optional<Result>(std::any_cast<Result>(std::move(*result))) : std::nullopt);
               });
    }

    // The keyring's unlock prompt is up (true) or gone (false): deadlines
    // stand still in between.
    void setUnlockPromptShown(bool shown);

    // Requests not answered yet.
    int pendingCount() const { return int(m_pending.size()); }

private:
    struct Job {
        quint64 id = 0;
        std::function<std::any(const SecretServiceKeychain&)> work;
        std::atomic<bool> abandoned{false};
    };
    struct Pending {
        std::shared_ptr<Job> job;
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void(std::any*)> deliver;
        QDeadlineTimer deadline;
        std::chrono::milliseconds remaining{0}; // while the prompt is up
    };

    void submit(std::function<std::any(const SecretServiceKeychain&)> work, QObject* context,
                std::function<void(std::any*)> deliver);
    void finish(quint64 id, const std::shared_ptr<std::any>& result);
    void expire();
    void armTimer();
    void cancelRunning(const std::shared_ptr<Job>& job);
    void run();

    const std::chrono::milliseconds m_deadline;
    const QString m_serviceName;
    bool m_promptShown = false;
    quint64 m_nextId = 1;
    std::map<quint64, Pending> m_pending; // main thread only
    QTimer m_deadlineTimer;

    // Shared with the worker thread, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Job>> m_queue;
    std::shared_ptr<Job> m_running;
    _GCancellable* m_runningCancellable = nullptr;
    bool m_stopping = false;

    std::thread m_thread; // last: starts once everything above exists
};

} // namespace vorel
