// Loading and saving a connection list of 10,000 records: the store reads the
// whole file at start-up and rewrites it after every change.
#include "Core/ConnectionStore.h"
#include "Core/JsonCoders.h"
#include "Core/StoreFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

using namespace vorel;

namespace {

// Sizes the sample, the reported counter and the index of the record that the move benchmark
// picks.
constexpr int recordCount = 10000;

// Fields vary with the index, so optional parts are present in some records and absent in others,
// while the ids are new on each call.
QList<SSHConnection> sampleConnections()
{
    QList<SSHConnection> list;
    for (int i = 0; i < recordCount; ++i) {
        SSHConnection c;
        c.id = QUuid::createUuid();
        c.name = QStringLiteral("server-%1").arg(i);
        // Spreads the index over three octets, so hosts stay distinct: 9999 becomes 10.0.39.15.
        c.host = QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg((i / 256) % 256).arg(i % 256);
        c.username = QStringLiteral("admin");
        // 20 and 7 share no factor, so the pairs run through 140 different groups.
        c.group = QStringLiteral("Site %1/Rack %2").arg(i % 20).arg(i % 7);
        c.createdAt = QDateTime(QDate(2024, 5, 1), QTime(9, 30), QTimeZone::utc());
        if (i % 3 == 0) c.lastConnectedAt = c.createdAt.addDays(i % 90);
        if (i % 2 == 0) c.sortIndex = i;
        if (i % 10 == 0) c.tunnels = QList<TunnelSpec>{TunnelSpec{QUuid::createUuid(), 8000 + i % 1000, QStringLiteral("db"), 5432, true}};
        if (i % 25 == 0) c.rdp = RDPSettings{};
        list.append(c);
    }
    return list;
}

// Writes the file directly, without going through a ConnectionStore.
void writeSample(const QString& path)
{
    StoreFile::write(path, json::encode(encodeConnections(sampleConnections())));
}

void BM_LoadTenThousandConnections(benchmark::State& state)
{
    const QString path = QDir(qEnvironmentVariable("VOREL_DATA_DIR")).filePath(QStringLiteral("connections.json"));
    writeSample(path);
    // Each pass constructs and destroys a store, so both are timed; writing the sample is not.
    for (auto _ : state) {
        ConnectionStore store;
        benchmark::DoNotOptimize(store.connections().size());
    }
    state.counters["records"] = recordCount;
}
BENCHMARK(BM_LoadTenThousandConnections)->Unit(benchmark::kMillisecond);

void BM_SaveTenThousandConnections(benchmark::State& state)
{
    const QString path = QDir(qEnvironmentVariable("VOREL_DATA_DIR")).filePath(QStringLiteral("connections.json"));
    writeSample(path);
    ConnectionStore store;
    // The store is loaded before the loop, so only repeated saves of an unchanged list are timed.
    for (auto _ : state) store.save();
    state.counters["records"] = recordCount;
}
BENCHMARK(BM_SaveTenThousandConnections)->Unit(benchmark::kMillisecond);

void BM_MoveOneConnectionAmongTenThousand(benchmark::State& state)
{
    const QString path = QDir(qEnvironmentVariable("VOREL_DATA_DIR")).filePath(QStringLiteral("connections.json"));
    writeSample(path);
    ConnectionStore store;
    // Ids are random, so this one has to be read back from the loaded store.
    const QUuid id = store.connections().at(recordCount / 2).id;
    int round = 0;
    // The target changes on every pass: record 5000 starts in "Site 0/Rack 2" and goes to "Site
    // 1", "Site 2" and so on, returning to "Site 0" on pass 20.
    for (auto _ : state) store.moveConnectionToGroup(id, QStringLiteral("Site %1").arg(++round % 20));
}
BENCHMARK(BM_MoveOneConnectionAmongTenThousand)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Never touch the user's own data.
    QTemporaryDir data;
    // Must be set before the benchmarks run, since they build their file path from this variable;
    // the directory lasts until main returns.
    qputenv("VOREL_DATA_DIR", data.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", data.path().toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
