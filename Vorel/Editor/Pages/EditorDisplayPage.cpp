/*
 * Builds the controls for the picture settings of an RDP session, working on the RDPSettings that
 * the model holds. The constructor does everything: it makes one section, then hands each helper
 * the settings field its control stands for. The page has no state of its own.
 */
#include "Editor/Pages/EditorDisplayPage.h"

#include "Core/ConnectionStore.h"
#include "Core/GroupPath.h"
#include "Core/RDPChoices.h"
#include "Core/TrimmedSpacesAndTabs.h"
#include "Editor/ConnectionEditorModel.h"
#include "Vault/VaultStore.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorel {

EditorDisplayPage::EditorDisplayPage(ConnectionEditorModel& model) : EditorPage(model)
{
    QWidget* page = this;
    auto* layout = new QVBoxLayout(page);
    // A reference, not a copy, so the fields passed on below are those of the model's own
    // settings.
    RDPSettings& rdp = m_model->rdp;
    auto* box = section(layout, tr("Display"));
    auto* form = formIn(box);
    auto* outer = outerOf(box);
    addChoice(form, QStringLiteral("resolution"), tr("Resolution"), rdp.resolution,
              rdpOptions<RDPResolution>(rdpResolutions));
    addCheck(outer, QStringLiteral("useAllMonitors"), tr("Use all monitors"), rdp.useAllMonitors);
    addCheck(outer, QStringLiteral("startFullScreen"), tr("Start session in full screen"), rdp.startFullScreen);
    addCheck(outer, QStringLiteral("fitToWindow"), tr("Fit session to window"), rdp.fitToWindow);
    // A second form keeps this row below the check boxes; added to the first form, it would sit up
    // beside Resolution.
    auto* depthForm = addForm(outer);
    addChoice(depthForm, QStringLiteral("colorDepth"), tr("Color quality"), rdp.colorDepth,
              rdpOptions<RDPColorDepth>(rdpColorDepths));
    addCheck(outer, QStringLiteral("optimizeForRetina"), tr("Optimize for high-density displays"),
             rdp.optimizeForRetina);
    addCheck(outer, QStringLiteral("dynamicResolution"), tr("Update resolution on resize"), rdp.dynamicResolution);
    // Takes up spare height so that the section stays at the top.
    layout->addStretch(1);
}

} // namespace vorel
