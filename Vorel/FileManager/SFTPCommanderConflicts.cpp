// Name-conflict questions, the batch rule, and copying files into the local folder.
#include "FileManager/SFTPCommanderModel.h"

#include "FileManager/LocalNames.h"
#include "FileManager/FileManagerWorkers.h"
#include "FileManager/LocalFileWork.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

namespace vorel {

namespace {

// One call of confirmOverwrites: the names in turn, each tested when reached.
struct OverwriteBatch : std::enable_shared_from_this<OverwriteBatch> {
    // Becomes null when the model is destroyed; step() then stops without calling done.
    QPointer<SFTPCommanderModel> model;
    QStringList names;
    SFTPCommanderModel::ExistsTest exists;
    std::function<void(std::optional<QStringList>)> done;
    // Index of the name being settled. It moves on only once that name is decided, so everything
    // before it is already kept or skipped.
    int next = 0;
    QStringList kept;
    // Set only by replaceAll or skipAll; while empty, each name that exists leads to a question.
    std::optional<SFTPCommanderModel::ConflictChoice> remembered;

    // Settles one name and is called again once that name is decided. With a, b, c where only b
    // exists and the choice is skip, a is kept without a question, b is asked about, and done
    // receives a and c.
    void step()
    {
        if (!model) return;
        // Also ends an empty list at once: done then gets an empty list, which is distinct from
        // the nullopt of a cancel.
        if (next >= names.size()) {
            done(kept);
            return;
        }
        const QString name = names.at(next);
        // The captured shared pointer keeps the batch alive between steps, since confirmOverwrites
        // lets go of its own on return.
        exists(name, [self = shared_from_this(), name](bool found) {
            if (!found) {
                self->kept << name;
                ++self->next;
                self->step();
                return;
            }
            // Looked at only after the existence test, so after skipAll the names that are still
            // free are kept all the same.
            if (self->remembered) {
                self->answer(name, *self->remembered);
                return;
            }
            if (!self->model) return;
            self->model->askConflict(name, [self, name](SFTPCommanderModel::ConflictChoice choice) {
                self->answer(name, choice);
            });
        });
    }

    void answer(const QString& name, SFTPCommanderModel::ConflictChoice choice)
    {
        using C = SFTPCommanderModel::ConflictChoice;
        switch (choice) {
        // Falls through so that the name being asked about is kept as well, not just the later
        // ones.
        case C::replaceAll:
            remembered = C::replaceAll;
            [[fallthrough]];
        case C::replace:
            kept << name;
            break;
        case C::skipAll:
            remembered = C::skipAll;
            break;
        case C::skip:
            break;
        // Drops the whole batch, including names kept so far, and takes no further step.
        case C::cancel:
            done(std::nullopt);
            return;
        }
        ++next;
        step();
    }
};

bool existsAt(const QString& path)
{
    // stat follows links, so a link whose target is gone counts as absent, and so does a path that
    // cannot be examined.
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace

void SFTPCommanderModel::askConflict(const QString& name, std::function<void(ConflictChoice)> answer)
{
    conflicts_.ask(name, std::move(answer));
}

void SFTPCommanderModel::resolveConflict(ConflictChoice choice)
{
    conflicts_.resolve(choice);
}

void SFTPCommanderModel::confirmOverwrites(const QStringList& names, ExistsTest exists,
                                           std::function<void(std::optional<QStringList>)> done)
{
    // Must be owned by a shared_ptr before step() runs: shared_from_this() throws bad_weak_ptr on
    // an object without one.
    auto batch = std::make_shared<OverwriteBatch>();
    batch->model = this;
    batch->names = names;
    batch->exists = std::move(exists);
    batch->done = std::move(done);
    batch->step();
}

bool SFTPCommanderModel::localItemExists(const QString& name) const
{
    return existsAt(localURL_ + u'/' + name);
}

void SFTPCommanderModel::copyFileURLs(const QList<QUrl>& urls)
{
    QStringList paths;
    for (const QUrl& url : urls)
        if (url.isLocalFile()) paths << url.toLocalFile();
    if (!paths.isEmpty()) copyLocal(paths);
}

void SFTPCommanderModel::copyLocal(const QStringList& givenPaths)
{
    QStringList localPaths;
    // cleanPath takes off a trailing slash. Without it fileName() of "/a/photos/" would be empty
    // instead of "photos".
    for (const QString& path : givenPaths) localPaths << QDir::cleanPath(path);
    // The destination is fixed now, whatever the pane shows when the answers come.
    const QString folder = localURL_;
    QStringList names;
    for (const QString& path : localPaths) names << QFileInfo(path).fileName();
    ExistsTest exists = [folder](const QString& name, std::function<void(bool)> answer) {
        answer(existsAt(folder + u'/' + name));
    };
    // nullopt means cancelled, and nothing is touched. An empty list still goes through the
    // worker, copies nothing and refreshes the pane.
    confirmOverwrites(names, std::move(exists), [this, localPaths, folder](std::optional<QStringList> kept) {
        if (!kept) return;
        std::vector<std::pair<std::string, std::string>> copies;
        for (const QString& path : localPaths) {
            const QString name = QFileInfo(path).fileName();
            if (!kept->contains(name)) continue;
            copies.emplace_back(localPathBytes(path),
                                localPathBytes(folder + u'/' + name));
        }
        const std::string destinationFolder = localPathBytes(folder);
        runInBackground<std::optional<QString>>(
            this,
            [copies, destinationFolder] {
                std::optional<QString> failure;
                for (const auto& [source, destination] : copies) {
                    // Each item has its own try, so one failure does not keep the rest from being
                    // copied.
                    try {
                        // An item dropped onto its own place, or a folder into
                        // itself, would be lost or copied without end.
                        if (LocalFileWork::isSameOrInside(destinationFolder, source) ||
                            LocalFileWork::isSameOrInside(destination, source))
                            throw std::runtime_error("An item cannot be copied onto itself or into its own folder.");
                        // Written beside the old item and put in its place only when complete.
                        const std::string staged = LocalFileWork::freshSiblingPath(destinationFolder, "copy");
                        try {
                            LocalFileWork::copyItem(source, staged);
                            LocalFileWork::swapIntoPlace(staged, destination);
                        } catch (...) {
                            // The error_code overload does not report a failed removal by
                            // throwing, so the exception that goes on to the outer handler is the
                            // one from the copy or the swap.
                            std::error_code ignored;
                            std::filesystem::remove_all(staged, ignored);
                            throw;
                        }
                    } catch (...) {
                        // A later failure overwrites an earlier one: the status shows the last.
                        failure = QStringLiteral("Copy failed: ") + userTextOf(std::current_exception());
                    }
                }
                return failure;
            },
            [this](net::Result<std::optional<QString>> outcome) {
                // The pane is read again even after a failure, because other items may have
                // arrived.
                if (outcome.isSuccess() && outcome.value()) setStatusText(*outcome.value());
                refreshLocal();
            });
    });
}

} // namespace vorel
