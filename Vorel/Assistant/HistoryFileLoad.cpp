#include "Assistant/HistoryFileLoad.h"

#include "Core/DataDirectory.h"
#include "Core/Log.h"
#include "Core/StoreFile.h"

#include <QFile>


namespace vorel {

HistoryFileLoad::HistoryFileLoad(QString path, std::function<void()> arrived)
    : m_thread([this, path = std::move(path), arrived = std::move(arrived)] {
        m_result = load(path);
        arrived();
    })
{
}

HistoryFileLoad::~HistoryFileLoad()
{
    if (m_thread.joinable()) m_thread.join();
}

std::optional<HistoryFileLoad::Result> HistoryFileLoad::take()
{
    if (m_taken) return std::nullopt;
    if (m_thread.joinable()) m_thread.join();
    m_taken = true;
    std::optional<Result> result = std::move(m_result);
    m_result.reset();
    return result;
}

HistoryFileLoad::ReadState HistoryFileLoad::readFile(const QString& path, QByteArray& bytes)
{
    // The stores' one reader: it never waits on a FIFO at the path and judges
    // the open descriptor, not the name.
    StoreFile::Contents contents = StoreFile::read(path);
    switch (contents.state) {
    case StoreFile::State::missing: return ReadState::missing;
    case StoreFile::State::unreadable: return ReadState::unreadable;
    case StoreFile::State::read: break;
    }
    bytes = std::move(contents.bytes);
    return ReadState::read;
}

HistoryFileLoad::Result HistoryFileLoad::load(const QString& path)
{
    Result result;
    QByteArray bytes;
    const ReadState state = readFile(path, bytes);
    if (state == ReadState::missing) {
        result.missing = true;
        return result;
    }
    if (state == ReadState::read)
        result.file = HistoryFileFormat::decodeLiveFile(bytes);
    else
        result.file.skipped = 1;
    bytes = QByteArray(); // the bytes go before the store takes the entries
    if (!result.file.lostSomething()) return result;
    log::write(log::Tag::vorel,
        QStringLiteral("history.json: %1 entries could not be read and were set aside").arg(result.file.skipped));
    // The original is kept whole beside the fresh file, which will hold what did decode.
    result.setAsidePath = setAsideUnreadableFile(path);
    result.originalInPlace = result.setAsidePath.isEmpty() && QFile::exists(path);
    return result;
}

} // namespace vorel
