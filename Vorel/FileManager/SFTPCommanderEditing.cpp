// Opening remote files in an editor, uploading saved changes, and the preview copy.
#include "FileManager/SFTPCommanderModel.h"

#include "FileManager/LocalNames.h"
#include "FileManager/EditCopies.h"
#include "FileManager/FileManagerWorkers.h"
#include "FileManager/RemotePath.h"
#include "SFTP/SFTPClient.h"
#include "SFTP/SFTPError.h"
#include "SFTP/SFTPFileOperations.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace vorel {

namespace {

// What the preview can show: the first 1 MiB of text, images of 50 MiB.
constexpr std::uint64_t textPreviewLimit = 1u << 20;
constexpr std::uint64_t imagePreviewLimit = 50u << 20;

bool looksLikeImage(const std::string& name)
{
    static const QStringList suffixes{"png", "jpg", "jpeg", "gif", "bmp", "webp", "svg", "tif", "tiff", "ico", "heic"};
    return suffixes.contains(QFileInfo(QString::fromStdString(name)).suffix().toLower());
}

const QString noPrivateFolderText = QStringLiteral("The private folder for copies of remote files cannot be used.");

} // namespace

void SFTPCommanderModel::openLocalItem(const LocalItem& item)
{
    if (item.isDirectory)
        setLocalURL(item.path);
    else
        environment_.openEditor(item.path);
}

void SFTPCommanderModel::openRemoteItem(const SFTPItem& item)
{
    if (item.isDirectory) {
        openRemote(item.path());
        return;
    }
    if (!isSafeEntryName(item.name)) {
        setStatusText(unusableLocalNameText(item.name));
        return;
    }
    const std::string remote = item.path();
    const QString copy = edits_->editCopyPath(remote, item.name);
    if (copy.isEmpty()) {
        setStatusText(noPrivateFolderText);
        return;
    }
    // Opened again: the old watcher and a pending upload go before the fetch.
    edits_->forget(copy);
    setBusy(true);
    setStatusText(QStringLiteral("Opening ") + item.displayName() + QChar(0x2026));
    runInBackground<void>(
        this,
        [client = client_, remote, local = localPathBytes(copy)] {
            if (!client) throw SFTPError::notConnected();
            SFTPFileOperations(*client).download(remote, local);
        },
        [this, copy, remote](net::Result<void> outcome) {
            setBusy(false);
            if (outcome.isFailure()) {
                // What is at the copy's path is not the remote file: never followed.
                setStatusText(userTextOf(outcome.error()));
                return;
            }
            environment_.openEditor(copy);
            edits_->follow(copy, remote);
        });
}

void SFTPCommanderModel::previewRemote(const SFTPItem& item)
{
    if (item.isDirectory) return;
    PreviewRequest request;
    request.name = item.displayName();
    if (!isSafeEntryName(item.name)) {
        request.notice = unusableLocalNameText(item.name);
        if (environment_.showPreview) environment_.showPreview(request);
        return;
    }
    const std::string remote = item.path();
    request.localPath = edits_->previewCopyPath(remote, item.name);
    if (request.localPath.isEmpty()) {
        request.notice = noPrivateFolderText;
        if (environment_.showPreview) environment_.showPreview(request);
        return;
    }
    const bool image = looksLikeImage(item.name);
    setBusy(true);
    setStatusText(QStringLiteral("Preparing preview…"));
    runInBackground<bool>(
        this,
        [client = client_, remote, local = localPathBytes(request.localPath), image] {
            if (!client) throw SFTPError::notConnected();
            SFTPFileOperations files(*client);
            // An image larger than the preview can show is not fetched at
            // all; of anything else only the text the preview shows. The
            // size the server gave is only a first look: the file may grow
            // after it (or be a device that never ends), so the fetch itself
            // stops one byte past the limit.
            if (image) {
                if (files.stat(remote).size.value_or(0) > imagePreviewLimit) return false;
                if (files.downloadFirst(remote, local, imagePreviewLimit + 1) > imagePreviewLimit) {
                    ::unlink(local.c_str());
                    return false;
                }
            } else {
                files.downloadFirst(remote, local, textPreviewLimit);
            }
            return true;
        },
        [this, request](net::Result<bool> outcome) mutable {
            setBusy(false);
            if (outcome.isFailure()) {
                setStatusText(userTextOf(outcome.error()));
                request.notice = *statusText_;
            } else if (!outcome.value()) {
                request.notice = QStringLiteral("This file is too large to preview.");
            }
            if (environment_.showPreview) environment_.showPreview(request);
        });
}

} // namespace vorel
