#include "Core/SystemAuthenticator.h"

#include "Core/Log.h"
#include "Core/MainThread.h"
#include "Core/PamPasswordCheck.h"
#include "Core/PooledWork.h"

#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <strings.h>

namespace vorel {

namespace {

void wipe(std::string& secret)
{
    if (!secret.empty())
        explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

} // namespace

QString systemAuthResultName(SystemAuthResult result)
{
    switch (result) {
    case SystemAuthResult::authenticated:
        return QStringLiteral("authenticated");
    case SystemAuthResult::refused:
        return QStringLiteral("refused");
    case SystemAuthResult::unavailable:
        break;
    }
    return QStringLiteral("unavailable");
}

// The answers still owed, kept on the authenticator's thread only. The worker
// reaches them through a weak pointer, so an answer that arrives after the
// authenticator is gone is dropped.
struct SystemAuthenticator::Deliveries {
    struct Waiting {
        QPointer<QObject> context;
        std::function<void(SystemAuthResult)> done;
    };
    std::map<quint64, Waiting> waiting;
    quint64 nextId = 1;

    void deliver(quint64 id, SystemAuthResult result)
    {
        auto found = waiting.find(id);
        if (found == waiting.end())
            return;
        Waiting entry = std::move(found->second);
        waiting.erase(found);
        if (entry.context && entry.done)
            entry.done(result);
    }
};

// One thread that runs the checks in order. It keeps running a check it has
// started even when the authenticator goes away (PAM cannot be interrupted),
// so the authenticator then leaves it behind instead of waiting for it.
struct SystemAuthenticator::Worker {
    struct Job {
        quint64 id = 0;
        QString reason;
        std::string password;
    };

    Worker(QString serviceFolder, QString serviceName)
        : check(serviceName.toStdString(), serviceFolder.toStdString())
        , serviceName(std::move(serviceName))
    {
    }

    ~Worker()
    {
        for (Job& job : jobs)
            wipe(job.password);
    }

    const PamPasswordCheck check;
    const QString serviceName;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool stopping = false;
    bool busy = false;
    std::thread thread;

    static void run(const std::shared_ptr<Worker>& self, const std::weak_ptr<Deliveries>& deliveries)
    {
        const std::string user = PamPasswordCheck::currentUserName();
        for (;;) {
            Job job;
            {
                std::unique_lock lock(self->mutex);
                self->wake.wait(lock, [&] { return self->stopping || !self->jobs.empty(); });
                if (self->stopping)
                    return;
                job = std::move(self->jobs.front());
                self->jobs.pop_front();
                self->busy = true;
            }
            const SystemAuthResult result = self->check.run(user, job.password);
            wipe(job.password);
            log::write(log::Tag::vorel, QStringLiteral("System authentication (%1): %2")
                                            .arg(job.reason, systemAuthResultName(result)));
            runOnMainThread([deliveries, id = job.id, result] {
                if (auto alive = deliveries.lock())
                    alive->deliver(id, result);
            });
            std::lock_guard lock(self->mutex);
            self->busy = false;
        }
    }
};

SystemAuthenticator::SystemAuthenticator(QString serviceFolder, QString serviceName)
    : m_serviceFolder(std::move(serviceFolder))
    , m_serviceName(std::move(serviceName))
    , m_worker(std::make_shared<Worker>(m_serviceFolder, m_serviceName))
    , m_deliveries(std::make_shared<Deliveries>())
{
}

SystemAuthenticator::~SystemAuthenticator()
{
    bool leaveBehind = false;
    {
        std::lock_guard lock(m_worker->mutex);
        m_worker->stopping = true;
        for (Worker::Job& job : m_worker->jobs)
            wipe(job.password);
        m_worker->jobs.clear();
        leaveBehind = m_worker->busy;
    }
    m_worker->wake.notify_all();
    if (!m_worker->thread.joinable())
        return;
    if (leaveBehind) {
        // The check under way may take a while (PAM delays a failure), so it
        // is not waited for here; a pooled job joins its thread, so it still
        // ends before the program does.
        startPooled(*QThreadPool::globalInstance(),
                    [thread = std::move(m_worker->thread)]() mutable { thread.join(); });
    } else {
        m_worker->thread.join();
    }
}

bool SystemAuthenticator::isSetUp() const
{
    if (!m_serviceFolder.isEmpty())
        return QFileInfo(m_serviceFolder + QLatin1Char('/') + m_serviceName).isFile();
    for (const char* folder : {"/etc/pam.d/", "/usr/lib/pam.d/"}) {
        if (QFileInfo(QLatin1String(folder) + m_serviceName).isFile())
            return true;
    }
    return false;
}

void SystemAuthenticator::authenticate(const QString& reason, const QString& password, QObject* context,
                                       std::function<void(SystemAuthResult)> done)
{
    const quint64 id = m_deliveries->nextId++;
    m_deliveries->waiting.emplace(id, Deliveries::Waiting{QPointer<QObject>(context), std::move(done)});

    if (!isSetUp()) {
        log::write(log::Tag::vorel, QStringLiteral("System authentication (%1): unavailable, no PAM service \"%2\"")
                                        .arg(reason, m_serviceName));
        std::weak_ptr<Deliveries> deliveries = m_deliveries;
        runOnMainThread([deliveries, id] {
            if (auto alive = deliveries.lock())
                alive->deliver(id, SystemAuthResult::unavailable);
        });
        return;
    }

    QByteArray utf8 = password.toUtf8();
    Worker::Job job{id, reason, std::string(utf8.constData(), size_t(utf8.size()))};
    explicit_bzero(utf8.data(), size_t(utf8.size()));
    {
        std::lock_guard lock(m_worker->mutex);
        m_worker->jobs.push_back(std::move(job));
        if (!m_worker->thread.joinable())
            m_worker->thread = std::thread(&Worker::run, m_worker, std::weak_ptr<Deliveries>(m_deliveries));
    }
    m_worker->wake.notify_one();
}

} // namespace vorel
