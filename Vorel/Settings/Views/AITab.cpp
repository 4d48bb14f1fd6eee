#include "Settings/Views/AITab.h"

#include "Core/UserDefaults.h"
#include "Settings/AIKeyStore.h"
#include "Settings/AIServicePreset.h"
#include "Settings/AppSettings.h"
#include "Settings/Views/SettingsForm.h"
#include "Settings/Views/SettingsView.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace vorel {

using namespace SettingsForm;

AITab::AITab(SettingsView& view)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* page = nullptr;
    outer->addWidget(scrollingPage(&page));

    QFormLayout* provider = section(page, tr("Provider"));
    m_provider = addPicker(provider, tr("Provider"), QStringLiteral("vorel.aiProvider"),
        {{tr("Vorel AI (built-in)"), QStringLiteral("vorel")},
            {tr("Your own key (ChatGPT, Claude, Kimi…)"), QStringLiteral("custom")}},
        AppSettings::aiProvider() == AIProvider::custom ? QStringLiteral("custom") : QStringLiteral("vorel"),
        [this](const QVariant&) { showProvider(); });

    m_custom = new QWidget;
    auto* custom = new QFormLayout(m_custom);
    custom->setContentsMargins(0, 0, 0, 0);
    m_service = new QComboBox;
    m_service->setObjectName(QStringLiteral("AIService"));
    for (const AIServicePreset& preset : AIServicePreset::all()) m_service->addItem(preset.id);
    m_service->setCurrentText(AIServicePreset::customId());
    custom->addRow(tr("Service"), m_service);
    m_baseURL = new QLineEdit(
        UserDefaults::storedString(QStringLiteral("vorel.aiBaseURL")).value_or(AppSettings::defaultAIBaseURL()));
    m_baseURL->setObjectName(QStringLiteral("vorel.aiBaseURL"));
    custom->addRow(tr("Base URL"), m_baseURL);
    m_model = new QLineEdit(UserDefaults::storedString(QStringLiteral("vorel.aiModel")).value_or(QStringLiteral("gpt-4o-mini")));
    m_model->setObjectName(QStringLiteral("vorel.aiModel"));
    custom->addRow(tr("Model"), m_model);
    m_key = new QLineEdit;
    m_key->setObjectName(QStringLiteral("AIKey"));
    m_key->setEchoMode(QLineEdit::Password);
    m_keyTitle = new QLabel(AIServicePreset::keyHintFor(m_service->currentText()));
    m_key->setPlaceholderText(m_keyTitle->text());
    custom->addRow(m_keyTitle, m_key);
    m_keyProblem = new QLabel;
    m_keyProblem->setObjectName(QStringLiteral("AIKeyProblem"));
    m_keyProblem->setStyleSheet(QStringLiteral("color: #c0392b;"));
    m_keyProblem->hide();
    custom->addRow(m_keyProblem);
    caption(custom, tr("Pick a service to fill the URL and a suggested model, then paste your API key — or choose Custom "
                       "for any OpenAI-compatible server (LM Studio, vLLM…). Your key stays in this computer's keyring."));
    provider->addRow(m_custom);
    m_builtIn = caption(provider, tr("Vorel's embedded assistant. No setup, no API key — tuned for server work."));

    connect(m_service, &QComboBox::activated, this, [this](int) { applyPreset(m_service->currentText()); });
    connect(m_baseURL, &QLineEdit::textEdited, this,
        [](const QString& text) { UserDefaults::setValue(QStringLiteral("vorel.aiBaseURL"), text); });
    connect(m_model, &QLineEdit::textEdited, this,
        [](const QString& text) { UserDefaults::setValue(QStringLiteral("vorel.aiModel"), text); });

    // The key is read and written off the main thread; the field waits for
    // the read, so typing never races the stored value.
    if (KeyringWorker* keyring = view.stores().keyring) {
        m_keyStore = new AIKeyStore(*keyring, this);
        m_key->setEnabled(false);
        connect(m_keyStore, &AIKeyStore::loaded, this, [this](const QString& key) {
            m_keyLoaded = true;
            m_key->setText(key);
            m_key->setEnabled(true);
        });
        connect(m_key, &QLineEdit::textEdited, this, [this](const QString& text) {
            m_keyProblem->hide();
            m_keyStore->save(text);
        });
        connect(m_keyStore, &AIKeyStore::saveFailed, this, [this](const QString& message) {
            m_keyProblem->setText(message);
            m_keyProblem->show();
        });
        m_keyStore->load();
    } else {
        m_key->setEnabled(false);
    }

    QFormLayout* learning = section(page, tr("Learning"));
    addSwitch(learning, tr("Help improve Vorel AI"), QStringLiteral("vorel.aiShareLearning"),
        UserDefaults::boolValue(QStringLiteral("vorel.aiShareLearning")));
    caption(learning, tr("When on, your request and the command you run are sent to Vorel to train the brain — even on "
                         "your own provider. No file contents, passwords or keys are sent."));
    page->addStretch(1);
    showProvider();
}

void AITab::showProvider()
{
    const bool custom = m_provider->currentData().toString() == QLatin1String("custom");
    m_custom->setVisible(custom);
    m_builtIn->setVisible(!custom);
    if (custom) matchPreset();
}

void AITab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    showProvider();
}

void AITab::applyPreset(const QString& id)
{
    m_keyTitle->setText(AIServicePreset::keyHintFor(id));
    m_key->setPlaceholderText(m_keyTitle->text());
    const auto preset = AIServicePreset::named(id);
    if (!preset || preset->id == AIServicePreset::customId()) return;
    m_baseURL->setText(preset->baseURL);
    UserDefaults::setValue(QStringLiteral("vorel.aiBaseURL"), preset->baseURL);
    m_model->setText(preset->model);
    UserDefaults::setValue(QStringLiteral("vorel.aiModel"), preset->model);
}

void AITab::matchPreset()
{
    // Only the picker follows: a model the user typed is left alone.
    if (const auto id = AIServicePreset::matching(m_baseURL->text())) m_service->setCurrentText(*id);
    m_keyTitle->setText(AIServicePreset::keyHintFor(m_service->currentText()));
    m_key->setPlaceholderText(m_keyTitle->text());
}

} // namespace vorel
