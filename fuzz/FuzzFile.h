#pragma once

// Loaders that take a path are fuzzed through a real file, as they meet one:
// each input is written over one file in a folder of the target's own, with
// a Qt application alive for the image plug-ins the loaders may reach.

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace vorel::fuzz {

class FileUnderTest {
public:
    explicit FileUnderTest(const QString& fileName) : path_(dir_.filePath(fileName))
    {
        if (!dir_.isValid()) std::abort();
    }
    FileUnderTest(const FileUnderTest&) = delete;
    FileUnderTest& operator=(const FileUnderTest&) = delete;

    // The file's path, now holding exactly `data`.
    const QString& holding(const std::uint8_t* data, std::size_t size) const
    {
        QFile file(path_);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        if (file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size)) std::abort();
        return path_;
    }

private:
    int argc_ = 1;
    char name_[12] = "fuzz_target";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_{argc_, argv_};
    QTemporaryDir dir_;
    QString path_;
};

} // namespace vorel::fuzz
