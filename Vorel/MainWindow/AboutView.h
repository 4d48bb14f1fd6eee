#pragma once

#include <QDialog>
#include <QVariantMap>

class QLabel;
class QPushButton;

namespace vorel {

// The About sheet: the icon, the name, what Vorel is, its version and build,
// the maker's credit, web link and legal line, and a Close button that
// Return presses.
class AboutView : public QDialog {
    Q_OBJECT

public:
    explicit AboutView(QWidget* parent = nullptr);

    // "Version " + short version + " (" + build + ")". A missing or
    // non-text value stands as "1.0" for the version and "1" for the build.
    static QString versionText(const QVariantMap& info);
    // This build's: "shortVersion" (the application version) and "build".
    static QVariantMap buildInfo();

    QLabel* versionLabel() const { return m_version; }
    QPushButton* closeButton() const { return m_close; }

private:
    QLabel* m_version = nullptr;
    QPushButton* m_close = nullptr;
};

} // namespace vorel
