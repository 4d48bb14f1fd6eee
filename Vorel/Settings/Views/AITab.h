#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace vorel {

class AIKeyStore;
class SettingsView;

// Where the assistant sends its requests: the built-in service, or the user's
// own OpenAI-compatible one with a preset, base URL, model and key.
class AITab : public QWidget {
    Q_OBJECT

public:
    explicit AITab(SettingsView& view);

    void applyPreset(const QString& id);
    void matchPreset();
    QComboBox* servicePicker() const { return m_service; }
    QLineEdit* keyField() const { return m_key; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showProvider();

    QComboBox* m_provider = nullptr;
    QComboBox* m_service = nullptr;
    QLineEdit* m_baseURL = nullptr;
    QLineEdit* m_model = nullptr;
    QLineEdit* m_key = nullptr;
    QLabel* m_keyTitle = nullptr;
    QLabel* m_keyProblem = nullptr;
    QWidget* m_custom = nullptr;
    QLabel* m_builtIn = nullptr;
    AIKeyStore* m_keyStore = nullptr;
    bool m_keyLoaded = false;
};

} // namespace vorel
