/*
 * Mirrors the system clipboard into a snapshot and tells listeners when its content did not come
 * from a session. The put functions write to the clipboard, remember what it then reads back as,
 * and call refresh(), which updates the snapshot but stays silent on a match. The lock covers just
 * the snapshot; the listeners and the write state rely on staying on the main thread.
 */
#include "RemoteDesktop/RDPClipboardBridge.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace vorel {

RDPClipboardBridge::RDPClipboardBridge(QObject* parent) : QObject(parent)
{
    if (auto* clipboard = QGuiApplication::clipboard()) {
        QObject::connect(clipboard, &QClipboard::dataChanged, this, &RDPClipboardBridge::refresh);
        refresh();
    }
}

RDPClipboardSnapshot RDPClipboardBridge::snapshot() const
{
    std::lock_guard lock(lock_);
    return snapshot_;
}

int RDPClipboardBridge::addListener(std::function<void()> changed)
{
    const int id = nextListener_++;
    listeners_[id] = std::move(changed);
    return id;
}

void RDPClipboardBridge::removeListener(int id) { listeners_.erase(id); }

namespace {

RDPClipboardSnapshot readClipboard()
{
    RDPClipboardSnapshot next;
    if (auto* clipboard = QGuiApplication::clipboard()) {
        if (const QMimeData* data = clipboard->mimeData()) {
            if (data->hasText()) next.text = data->text();
            QStringList paths;
            for (const QUrl& url : data->urls())
                if (url.isLocalFile()) paths << url.toLocalFile();
            // When the files cannot be collected none are offered, but the text read above still
            // is.
            if (!paths.isEmpty()) next.files = RDPFileDescriptorList::collectLocal(paths).value_or(QList<RDPClipboardFileEntry>());
        }
    }
    return next;
}

} // namespace

void RDPClipboardBridge::refresh()
{
    // The change signal can arrive while a put function is still writing, before written_ holds
    // the new content, and would be announced as a local change.
    if (writing_) return;
    const RDPClipboardSnapshot next = readClipboard();
    {
        std::lock_guard lock(lock_);
        snapshot_ = next;
    }
    // What a session wrote itself is not offered back to the sessions.
    if (written_ && *written_ == next) return;
    // Forgotten once other content appears, so copying the same thing again later counts as local.
    written_.reset();
    // Iterating a copy lets a callback add or remove listeners.
    const auto listeners = listeners_;
    for (const auto& [id, changed] : listeners) changed();
}

void RDPClipboardBridge::putRemoteText(const QString& text)
{
    auto* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    writing_ = true;
    clipboard->setText(text);
    writing_ = false;
    // Read back instead of built from the input, so refresh() compares two readings of the same
    // kind.
    written_ = readClipboard();
    refresh();
}

void RDPClipboardBridge::putRemoteFiles(const QStringList& paths)
{
    auto* clipboard = QGuiApplication::clipboard();
    if (!clipboard || paths.isEmpty()) return;
    auto* data = new QMimeData;
    QList<QUrl> urls;
    QByteArray gnome("copy");
    for (const QString& path : paths) {
        urls << QUrl::fromLocalFile(path);
        // Two files give "copy", then one encoded URL per line, with no line break at the end.
        gnome += '\n' + QUrl::fromLocalFile(path).toEncoded();
    }
    data->setUrls(urls);
    data->setData(QStringLiteral("x-special/gnome-copied-files"), gnome);
    writing_ = true;
    clipboard->setMimeData(data);
    writing_ = false;
    written_ = readClipboard();
    refresh();
}

} // namespace vorel
