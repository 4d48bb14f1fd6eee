/*
 * Lays out the remote desktop options for session behaviour, connection speed and broker routing.
 * Every control is bound straight to a field of the model's rdp settings through the EditorPage
 * builders, so the inherited redraw() is enough and the page adds no visibility rules of its own.
 */
#include "Editor/Pages/EditorAdvancedPage.h"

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

EditorAdvancedPage::EditorAdvancedPage(ConnectionEditorModel& model) : EditorPage(model)
{
    QWidget* page = this;
    auto* layout = new QVBoxLayout(page);
    // This has to be a reference: the bindings made below keep the addresses of its fields after
    // the constructor returns, and a local copy would leave them dangling.
    RDPSettings& rdp = m_model->rdp;

    auto* session = section(layout, tr("Session"));
    auto* sessionLayout = new QVBoxLayout(session);
    addCheck(sessionLayout, QStringLiteral("reconnectIfDropped"), tr("Reconnect if the connection is dropped"),
             rdp.reconnectIfDropped);
    addCheck(sessionLayout, QStringLiteral("adminSession"), tr("Connect to an admin session"), rdp.adminSession);
    addCheck(sessionLayout, QStringLiteral("swapMouseButtons"), tr("Swap mouse buttons"), rdp.swapMouseButtons);

    auto* performance = section(layout, tr("Performance"));
    addChoice(formIn(performance), QStringLiteral("networkProfile"), tr("Connection speed"), rdp.networkProfile,
              rdpOptions<RDPNetworkProfile>(rdpNetworkProfiles));

    auto* broker = section(layout, tr("Farm / broker"));
    addText(formIn(broker), QStringLiteral("loadBalanceInfo"), tr("Load balance information"), rdp.loadBalanceInfo,
            QStringLiteral("tsv://MS Terminal Services Plugin.1.Collection"));
    // outerOf() relies on the layout that formIn() gave the box just above, so these two steps
    // cannot be swapped.
    addCaption(outerOf(broker), tr("Only needed behind an RD Connection Broker "
                                   "that hands out a routing token."));
    // The stretch takes up spare height and keeps the sections at the top.
    layout->addStretch(1);
}

} // namespace vorel
