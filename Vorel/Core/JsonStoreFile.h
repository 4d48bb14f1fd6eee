#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace vorel {

// One store's JSON file in the data directory: loading, setting aside a file
// that cannot be read or decoded, and atomic writes. Every store keeps its
// file through one of these, so each follows the same rule: a file that is
// there but cannot be used is renamed aside when it is loaded (and so reaches
// the start-up alert), and is never written over while it could not be moved.
class JsonStoreFile {
public:
    enum class Loaded { missing, decoded, setAside };

    explicit JsonStoreFile(QString path) : path_(std::move(path)) {}

    const QString& path() const { return path_; }

    // Reads the file and hands its bytes to `decode`, which throws
    // JsonDecodeError when they are not what the store keeps. On such an
    // error, or when the file cannot be read, `report` gets the reason (for
    // the store's log line) and the file is set aside.
    Loaded load(const std::function<void(const QByteArray& bytes)>& decode,
        const std::function<void(const QString& reason)>& report);

    // Moves the file at the path aside now; true when nothing is left there
    // afterwards, so a fresh file may be written.
    bool setAside();

    // Copies the file aside and leaves it in place: for a file of which only
    // some records could be used. True when the copy was made.
    bool copyAside();

    // Writes the whole file atomically. Nothing is written (false) over a file
    // that had to be set aside but could not be moved.
    bool write(const QByteArray& bytes);

    // The files this store set aside, oldest first.
    const QStringList& setAsideFiles() const { return setAside_; }

private:
    QString path_;
    QStringList setAside_;
    bool blocked_ = false;
};

} // namespace vorel
