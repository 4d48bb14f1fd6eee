#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

#include <map>
#include <string>
#include <vector>

namespace vorel {

class Clock;
class SFTPCommanderModel;

// The private copies of one model's remote files, in a folder of its own
// (0700, under the cache folder; one subfolder per remote path, preview
// copies apart from edit copies) that goes when the model goes or the
// application quits, except the edit copies holding a change the server has
// not got: the user's edit lives only there (an upload cut off leaves the
// remote file truncated), so they stay, with their subfolders, for the editor
// that still has them open. Copies opened for editing are followed: 0.6 s after the
// last change the copy is uploaded to its remote path, one upload at a time
// per path; a change during an upload is uploaded again afterwards. The copy's
// folder is watched too, so an editor that saves by renaming the original
// away and writing anew is followed as well.
class EditCopies : public QObject {
    Q_OBJECT

public:
    EditCopies(SFTPCommanderModel& model, const QString& root, Clock& clock);
    ~EditCopies() override;

    // The copy's path for a remote file, its folder made; empty when the
    // private folder cannot be made safely.
    QString editCopyPath(const std::string& remotePath, const std::string& name);
    QString previewCopyPath(const std::string& remotePath, const std::string& name);

    // Drops the copy's watcher and its pending upload (before it is fetched again).
    void forget(const QString& copyPath);
    // Starts following a freshly fetched copy.
    void follow(const QString& copyPath, const std::string& remotePath);
    // Follows nothing any more (a disconnect). What the server holds of each
    // copy is still known, for the copies' fate at the end.
    void stopAll();

private:
    struct Followed {
        std::string remotePath;
        quint64 generation = 0;
        bool uploading = false;
        bool again = false;
        QString signature;
    };

    QString copyPath(const char* kind, const std::string& remotePath, const std::string& name);
    void changed(const QString& copyPath);
    void flush(const QString& copyPath);
    void uploadDone(const QString& copyPath, const QString& sent, const std::exception_ptr& error);
    static QString signatureOf(const QString& path);
    // The subfolders of the edit copies that differ from what the server holds.
    std::vector<std::string> unsentCopyFolders() const;
    // Removes the private folder but for `kept` (subfolders of its edit copies).
    static void removeCopies(const std::string& folder, const std::vector<std::string>& kept);

    SFTPCommanderModel& model_;
    QString folder_;
    Clock& clock_;
    QFileSystemWatcher watcher_;
    std::map<QString, Followed> followed_;
    // Copy path → the signature the copy had when the server last held the
    // same bytes (fetched, or uploaded in full). Outlives following.
    std::map<QString, QString> serverHolds_;
};

} // namespace vorel
