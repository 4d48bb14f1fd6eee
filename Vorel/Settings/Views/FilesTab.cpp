#include "Settings/Views/FilesTab.h"

#include "Core/UserDefaults.h"
#include "Settings/AppSettings.h"
#include "Settings/Views/SettingsForm.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace vorel {

using namespace SettingsForm;

namespace {
const QString editorKey = QStringLiteral("vorel.defaultEditorApp");

bool opensText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    bool inEntry = false;
    bool text = false;
    bool hidden = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine(8192)).trimmed();
        if (line.startsWith(u'[')) inEntry = line == QLatin1String("[Desktop Entry]");
        if (!inEntry) continue;
        if (line.startsWith(QLatin1String("MimeType=")))
            text = line.mid(9).split(u';', Qt::SkipEmptyParts).contains(QLatin1String("text/plain"));
        if (line == QLatin1String("NoDisplay=true") || line == QLatin1String("Hidden=true")) hidden = true;
    }
    return text && !hidden;
}
} // namespace

QStringList FilesTab::textEditorEntries()
{
    QStringList entries;
    QStringList seen;
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        for (const QFileInfo& info : QDir(folder).entryInfoList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name)) {
            if (seen.contains(info.fileName())) continue; // the user's own entry hides the system's
            seen.append(info.fileName());
            if (opensText(info.absoluteFilePath())) entries.append(info.absoluteFilePath());
        }
    }
    return entries;
}

FilesTab::FilesTab(SettingsView&)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* page = nullptr;
    outer->addWidget(scrollingPage(&page));

    QFormLayout* editor = section(page, tr("Default editor"));
    auto* row = new QHBoxLayout;
    m_editorName = new QLabel;
    m_editorName->setObjectName(QStringLiteral("EditorName"));
    m_editorName->setForegroundRole(QPalette::PlaceholderText);
    auto* choose = new QPushButton(tr("Choose…"));
    choose->setObjectName(QStringLiteral("ChooseEditor"));
    m_reset = new QPushButton(tr("Reset"));
    m_reset->setObjectName(QStringLiteral("ResetEditor"));
    connect(choose, &QPushButton::clicked, this, &FilesTab::chooseEditor);
    connect(m_reset, &QPushButton::clicked, this, &FilesTab::resetEditor);
    row->addWidget(m_editorName);
    row->addStretch(1);
    row->addWidget(choose);
    row->addWidget(m_reset);
    editor->addRow(row);
    caption(editor, tr("Used when you open or edit a file in the SFTP browser."));

    QFormLayout* browser = section(page, tr("File browser"));
    addSwitch(browser, tr("Show hidden files"), QStringLiteral("vorel.showHiddenFiles"), AppSettings::showHiddenFiles());
    page->addStretch(1);
    showEditor();
}

void FilesTab::showEditor()
{
    const auto name = AppSettings::defaultEditorName();
    m_editorName->setText(name.value_or(tr("System default")));
    m_reset->setVisible(name.has_value());
}

void FilesTab::chooseEditor()
{
    QDialog dialog(this);
    dialog.setWindowTitle(tr("Choose an Editor"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* list = new QListWidget;
    for (const QString& path : textEditorEntries()) {
        auto* item = new QListWidgetItem(AppSettings::defaultEditorNameFor(path));
        item->setData(Qt::UserRole, path);
        list->addItem(item);
    }
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted || !list->currentItem()) return;
    setEditor(list->currentItem()->data(Qt::UserRole).toString());
}

void FilesTab::setEditor(const QString& desktopFile)
{
    UserDefaults::setValue(editorKey, desktopFile);
    showEditor();
}

void FilesTab::resetEditor()
{
    UserDefaults::remove(editorKey);
    showEditor();
}

} // namespace vorel
