/*
 * Finds temporary names and removes, replaces, copies and compares local files and folders. New
 * content is meant to be completed under a staged name and then renamed over its destination, so
 * the destination does not show a half-written item. Failures that matter to the caller are
 * thrown, while leftovers after a successful swap are ignored.
 */
#include "FileManager/LocalFileWork.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>

namespace vorel::LocalFileWork {

namespace fs = std::filesystem;

std::string freshSiblingPath(const std::string& folder, const std::string& stem)
{
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = (fs::path(folder) / (".vorel-" + stem + "-" + std::to_string(random() % 1000000000u))).string();
        struct stat info {};
        // lstat makes a dangling link count as taken. Only ENOENT proves the name free; any other
        // failure leads to another try.
        if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) return path;
    }
    throw std::system_error(EEXIST, std::generic_category(), "No free name in " + folder);
}

void removeTree(const std::string& path)
{
    std::error_code error;
    fs::remove_all(path, error);
    if (error) throw std::system_error(error, "Cannot remove " + path);
}

void swapIntoPlace(const std::string& staged, const std::string& destination)
{
    struct stat old {};
    struct stat fresh {};
    const bool exists = ::lstat(destination.c_str(), &old) == 0;
    if (::lstat(staged.c_str(), &fresh) != 0) throw std::system_error(errno, std::generic_category(), "Cannot read " + staged);
    const bool oldIsFolder = exists && S_ISDIR(old.st_mode);
    const bool freshIsFolder = S_ISDIR(fresh.st_mode);
    if (!exists || (!oldIsFolder && !freshIsFolder)) {
        // A replacing file takes over the old one's permissions; the mask drops the file type, so
        // 0100644 becomes 0644.
        if (exists && !freshIsFolder) ::chmod(staged.c_str(), old.st_mode & 07777);
        if (::rename(staged.c_str(), destination.c_str()) != 0)
            throw std::system_error(errno, std::generic_category(), "Cannot replace " + destination);
        return;
    }
    // A rename cannot put a file over a folder or replace a filled folder, so the old item steps
    // aside first, within the same parent folder.
    const std::string aside = freshSiblingPath(fs::path(destination).parent_path().string(), "old");
    if (::rename(destination.c_str(), aside.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), "Cannot replace " + destination);
    if (::rename(staged.c_str(), destination.c_str()) != 0) {
        // Saved first, because the rename that puts the old item back may overwrite errno.
        const int failure = errno;
        ::rename(aside.c_str(), destination.c_str());
        throw std::system_error(failure, std::generic_category(), "Cannot replace " + destination);
    }
    // The new item is already in place, so a failed cleanup is not reported as a failed swap.
    std::error_code ignored;
    fs::remove_all(aside, ignored);
}

void copyItem(const std::string& source, const std::string& destination)
{
    std::error_code error;
    fs::copy(source, destination,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error) throw std::system_error(error, "Cannot copy " + source);
}

bool isSameOrInside(const std::string& inner, const std::string& outer)
{
    std::error_code error;
    // Also works when the last parts of a path do not exist yet.
    const fs::path a = fs::weakly_canonical(inner, error);
    if (error) return false;
    const fs::path b = fs::weakly_canonical(outer, error);
    if (error) return false;
    auto ai = a.begin();
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
        if (bi->empty()) continue;
        // Compares whole components, so /a/bc is not inside /a/b although the text begins alike.
        if (ai == a.end() || *ai != *bi) return false;
    }
    return true;
}

} // namespace vorel::LocalFileWork
