#pragma once

#include <string>

namespace vorel {

// Blocking work on this computer's files, for the file manager's workers.
// Errors are thrown as std::system_error with the path in their text.
namespace LocalFileWork {

// A name in `folder` that nothing carries yet, for a copy that is not done.
std::string freshSiblingPath(const std::string& folder, const std::string& stem);

// Removes a file, a link or a whole folder tree (links are removed, never followed).
void removeTree(const std::string& path);

// Puts `staged` (a complete file or folder) at `destination`: a plain rename
// when nothing or a file of the same kind is there; otherwise the old item
// is moved aside, the new one renamed in, and the old tree removed.
void swapIntoPlace(const std::string& staged, const std::string& destination);

// Copies a file or a folder with its contents to `destination`, which must not
// exist; links are copied as links.
void copyItem(const std::string& source, const std::string& destination);

// Whether `inner` is `outer` itself or lies inside it (both resolved).
bool isSameOrInside(const std::string& inner, const std::string& outer);

} // namespace LocalFileWork

} // namespace vorel
