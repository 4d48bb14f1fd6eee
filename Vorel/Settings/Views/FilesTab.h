#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace vorel {

class SettingsView;

// The editor for remote files and whether hidden files are listed.
class FilesTab : public QWidget {
    Q_OBJECT

public:
    explicit FilesTab(SettingsView& view);

    // Lets the user pick one of the desktop entries that open text files.
    void chooseEditor();
    // Stores the chosen desktop entry's path.
    void setEditor(const QString& desktopFile);
    void resetEditor();

    // Desktop entries (paths) whose MimeType opens plain text, by name.
    static QStringList textEditorEntries();

private:
    void showEditor();

    QLabel* m_editorName = nullptr;
    QPushButton* m_reset = nullptr;
};

} // namespace vorel
