/*
 * Builds the jump host choice and an editable list of port forwarding tunnels. The constructor
 * makes only an empty container and the add button; rebuildTunnelRows fills the container from the
 * model's tunnels. It compares the tunnel ids with those the current rows were made for, replaces
 * the rows if they differ, and then refreshes the contents in either case. Edits travel the other
 * way, from a row to the model, and find their tunnel by id.
 */
#include "Editor/Pages/EditorNetworkPage.h"

#include "Core/ConnectionStore.h"
#include "Core/GroupPath.h"
#include "Core/RDPChoices.h"
#include "Core/TrimmedSpacesAndTabs.h"
#include "Editor/ConnectionEditorModel.h"
#include "SessionArea/SymbolImages.h"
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

EditorNetworkPage::EditorNetworkPage(ConnectionEditorModel& model) : EditorPage(model)
{
    QWidget* page = this;
    auto* layout = new QVBoxLayout(page);

    auto* jump = section(layout, tr("Jump host (ProxyJump / bastion)"));
    auto* jumpForm = formIn(jump);
    addLink(jumpForm, QStringLiteral("jumpHost"), tr("Connect through"), m_model->jumpConnectionId,
            &ConnectionEditorModel::jumpHostOptions);
    addCaption(outerOf(jump), tr("Reach this server through another saved SSH "
                                 "connection — for hosts that are only "
                                 "accessible from a bastion."));

    auto* tunnels = section(layout, tr("Port forwarding (tunnels)"));
    auto* tunnelsLayout = new QVBoxLayout(tunnels);
    auto* rows = new QWidget;
    // This layout holds tunnel rows and nothing else, which lets rebuildTunnelRows empty it
    // completely and treat a layout index as a tunnel index.
    m_tunnelRows = new QVBoxLayout(rows);
    m_tunnelRows->setContentsMargins(0, 0, 0, 0);
    tunnelsLayout->addWidget(rows);
    auto* add = button(tr("Add tunnel"), QStringLiteral("addTunnel"));
    add->setIcon(SymbolImages::icon(QStringLiteral("plus"), add->palette()));
    tunnelsLayout->addWidget(add, 0, Qt::AlignLeft);
    connect(add, &QPushButton::clicked, this, [this] { m_model->addTunnel(); });
    addCaption(tunnelsLayout, tr("Forwards localhost:<local> on this computer "
                                 "through this server to <host>:<port>. "
                                 "Active while connected."));
    layout->addStretch(1);
}

void EditorNetworkPage::rebuildTunnelRows()
{
    using TunnelPort = ConnectionEditorModel::TunnelPort;
    // The ids are compared in order, so a reordering also counts as a change. Typing in a row
    // leaves them equal, and the field being edited keeps its focus and cursor.
    QList<QUuid> ids;
    for (const TunnelSpec& tunnel : m_model->tunnels)
        ids.append(tunnel.id);
    // The rows are made again only when rows come or go; their contents are
    // redrawn from the model every time, like every other field.
    if (ids != m_tunnelRowIds) {
        // takeAt hands the item over to the caller, and deleting an item doesn't delete its
        // widget, so both are deleted here. Deleting the row widget takes its child fields and
        // their connections with it.
        while (QLayoutItem* item = m_tunnelRows->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        m_tunnelRowIds = ids;
        for (int i = 0; i < ids.size(); ++i) {
            // The handlers capture the id rather than the index, so they don't depend on position.
            // With tunnels A, B and C, removing B leaves A and C: all the rows are remade, and C's
            // goes from tunnel.2 to tunnel.1.
            const QUuid id = ids.at(i);
            auto* row = new QWidget;
            row->setObjectName(QStringLiteral("tunnel.%1").arg(i));
            auto* rowLayout = new QVBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            auto* line = new QHBoxLayout;
            line->setSpacing(6);
            line->addWidget(new QLabel(tr("local")));
            auto* local = new QLineEdit;
            local->setObjectName(QStringLiteral("localPort"));
            local->setPlaceholderText(QStringLiteral("8080"));
            local->setFixedWidth(62);
            line->addWidget(local);
            line->addWidget(new QLabel(QStringLiteral("→")));
            auto* host = new QLineEdit;
            host->setObjectName(QStringLiteral("remoteHost"));
            host->setPlaceholderText(tr("remote host"));
            host->setMinimumWidth(90);
            line->addWidget(host, 1);
            line->addWidget(new QLabel(QStringLiteral(":")));
            auto* remote = new QLineEdit;
            remote->setObjectName(QStringLiteral("remotePort"));
            remote->setPlaceholderText(QStringLiteral("80"));
            remote->setFixedWidth(56);
            line->addWidget(remote);
            auto* remove = removeRowButton();
            line->addWidget(remove);
            rowLayout->addLayout(line);
            // The message is set once; the refresh below only shows or hides it. One label serves
            // both port fields.
            auto* error = new QLabel(ConnectionEditorModel::portRangeMessage());
            error->setObjectName(QStringLiteral("tunnelPortError"));
            showAsError(error);
            rowLayout->addWidget(error);
            m_tunnelRows->addWidget(row);

            // Both port fields share one handler, told apart by port. They pass raw text to the
            // model, so a half-typed or invalid port can be held and shown again.
            for (const auto& [edit, which] :
                 {std::pair{local, TunnelPort::local}, std::pair{remote, TunnelPort::remote}}) {
                const TunnelPort port = which;
                QLineEdit* field = edit;
                connect(field, &QLineEdit::textEdited, this,
                        [this, id, port](const QString& text) { m_model->setTunnelPortText(id, port, text); });
            }
            // If the tunnel is already gone, no id matches and the text is dropped.
            connect(host, &QLineEdit::textEdited, this, [this, id](const QString& text) {
                for (TunnelSpec& t : m_model->tunnels)
                    if (t.id == id) t.remoteHost = text;
                m_model->notifyChanged();
            });
            // Queued, because removing a tunnel can lead to a rebuild that deletes this very
            // button. The click must finish being delivered before that happens.
            connect(
                remove, &QToolButton::clicked, this, [this, id] { m_model->removeTunnel(id); }, Qt::QueuedConnection);
        }
    }
    const ConnectionEditorModel& model = *m_model;
    for (int i = 0; i < m_tunnelRows->count(); ++i) {
        QWidget* row = m_tunnelRows->itemAt(i)->widget();
        // Guards against an item without a widget and against more rows than tunnels, where at(i)
        // would be out of range.
        if (!row || i >= model.tunnels.size()) continue;
        const TunnelSpec& tunnel = model.tunnels.at(i);
        auto* local = row->findChild<QLineEdit*>(QStringLiteral("localPort"));
        auto* remote = row->findChild<QLineEdit*>(QStringLiteral("remotePort"));
        // Text is written only when it differs, since setText would move the cursor to the end
        // while the user types.
        setTextIfDifferent(local, model.tunnelPortText(tunnel.id, TunnelPort::local));
        setTextIfDifferent(row->findChild<QLineEdit*>(QStringLiteral("remoteHost")), tunnel.remoteHost);
        setTextIfDifferent(remote, model.tunnelPortText(tunnel.id, TunnelPort::remote));
        // The label appears if either port is invalid and goes away only when both are valid.
        row->findChild<QLabel*>(QStringLiteral("tunnelPortError"))
            ->setVisible(model.tunnelPortInvalid(tunnel.id, TunnelPort::local)
                         || model.tunnelPortInvalid(tunnel.id, TunnelPort::remote));
    }
}

} // namespace vorel
