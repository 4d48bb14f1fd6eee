#pragma once

#include <QWidget>

class QCheckBox;
class QVBoxLayout;
class QPushButton;

namespace vorel {

class SettingsView;

// Language, connections, security, privacy, deleting data, updates, feedback
// and snippets.
class GeneralTab : public QWidget {
    Q_OBJECT

public:
    explicit GeneralTab(SettingsView& view);

    // "Delete Now": asks, then deletes what the three switches name.
    void deleteSelectedData();
    // The alert's informative text for the numbers of the moment.
    QString deletionSummary() const;

private:
    void buildSecurity(QVBoxLayout* page);
    void buildDeleteData(QVBoxLayout* page);
    void updateDeleteButton();
    void reportUnremovedSecrets(const QStringList& names);

    SettingsView& m_view;
    QCheckBox* m_wipeVault = nullptr;
    QCheckBox* m_wipeConnections = nullptr;
    QCheckBox* m_wipeHistory = nullptr;
    QPushButton* m_deleteNow = nullptr;
};

} // namespace vorel
