#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace vorel {

enum class ManifestFlavor { chromium, firefox };

// A browser folder the manifest could not be written to.
struct ManifestFailure {
    QString directory; // relative to the home folder when inside it, else absolute
    QString reason;
    bool operator==(const ManifestFailure&) const = default;
};

// One browser's native-messaging folder on Linux.
struct ManifestFolder {
    QString browserFolder; // the browser's own folder; no manifest when it is missing
    QString hostsFolder;
    ManifestFlavor flavor;
};

// Writes the native-messaging manifests that let the browsers start Vorel's
// host, and removes them again. Chromium-family browsers keep theirs under the
// XDG config folder, Firefox under ~/.mozilla.
class ManifestWriter {
public:
    static constexpr const char* hostName = "com.kestrix.vorel";

    ManifestWriter(QString hostPath, QString homeFolder, QString configFolder);

    // The folders in the order they are processed.
    QList<ManifestFolder> folders() const;
    // Pretty-printed with sorted keys; empty when it cannot be serialised.
    static QByteArray manifestData(const QString& hostPath, ManifestFlavor flavor);

    struct Result {
        QList<ManifestFailure> failures;
        int written = 0;
    };
    // Writes the manifest of every installed browser; a browser that is not
    // installed counts neither way, a folder that cannot be written is a failure.
    Result install() const;
    // Deletes the manifests that name this host program; one naming another
    // copy of Vorel stays. Errors are ignored.
    void remove() const;

private:
    QString shownPath(const QString& folder) const;

    QString m_hostPath;
    QString m_home;
    QString m_config;
};

} // namespace vorel
