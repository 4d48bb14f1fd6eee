/*
 * Shows one group in the vault sidebar's tree and turns mouse and drag events into calls of the
 * callbacks it was given. The look is copied at construction and the widgets are built from it
 * once; afterwards the drop highlight is the one part that can change. A drag runs through enter,
 * then leave or drop, and the row accepts it on the presence of text alone, leaving the judgment
 * of that text to onDrop. A callback that isn't set is skipped.
 */
#include "Vault/Views/VaultGroupRow.h"

#include "Core/GroupPath.h"
#include "Vault/Views/VaultLineLabel.h"
#include "Vault/Views/VaultSidebarRowLook.h"
#include "Vault/Views/VaultSymbols.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QRegularExpression>
#include <QToolButton>

namespace vorel {

VaultGroupRow::VaultGroupRow(const Look& look, Actions actions, QWidget* parent)
    : QFrame(parent)
    , m_look(look)
    , m_actions(std::move(actions))
{
    setAcceptDrops(true);
    auto* row = new QHBoxLayout(this);
    // The indent goes into the left margin: depth 2 gives 8 + 24 = 32 pixels. indent() reads
    // m_look, which the initializer list has already filled.
    row->setContentsMargins(8 + indent(), 5, 8, 5);
    row->setSpacing(4);

    m_chevron = new QToolButton(this);
    m_chevron->setObjectName(QStringLiteral("chevron"));
    m_chevron->setAutoRaise(true);
    m_chevron->setFixedWidth(12);
    m_chevron->setIcon(
        VaultSymbols::icon(look.collapsed ? QStringLiteral("chevron.right") : QStringLiteral("chevron.down")));
    m_chevron->setIconSize(QSize(10, 10));
    // Without subgroups the chevron keeps its place, unseen, so names line up.
    m_chevron->setEnabled(look.hasSubgroups);
    // Full transparency keeps the chevron's width in the layout, which hide() would give up.
    auto* opacity = new QGraphicsOpacityEffect(m_chevron);
    opacity->setOpacity(look.hasSubgroups ? 1.0 : 0.0);
    m_chevron->setGraphicsEffect(opacity);
    connect(m_chevron, &QToolButton::clicked, this, [this] {
        if (m_actions.onToggle) m_actions.onToggle();
    });
    row->addWidget(m_chevron);

    auto* folder = new QLabel(this);
    folder->setFixedWidth(16);
    folder->setPixmap(VaultSymbols::icon(QStringLiteral("folder")).pixmap(14, 14));
    row->addWidget(folder);
    m_name = new VaultLineLabel(this);
    m_name->setObjectName(QStringLiteral("name"));
    const QStringList levels = splitGroupPath(look.path);
    m_name->setFullText(levels.isEmpty() ? look.path : levels.last());
    row->addWidget(m_name, 1);
    row->addSpacing(4);
    row->addWidget(makeVaultRowCount(look.count, this));
}

int VaultGroupRow::indent() const
{
    return m_look.depth * indentPerLevel;
}

QString VaultGroupRow::name() const
{
    return m_name->fullText();
}

void VaultGroupRow::setDropTarget(bool on)
{
    if (on == m_look.dropTarget) return;
    m_look.dropTarget = on;
    update();
}

void VaultGroupRow::click()
{
    if (m_actions.onClick) m_actions.onClick();
}

// Runs of line breaks count as one separator and empty parts are dropped, so "A\r\nB\n" gives A
// and B. Spaces within a line are kept.
QStringList VaultGroupRow::droppedTexts(const QMimeData& data)
{
    if (!data.hasText()) return {};
    return data.text().split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
}

void VaultGroupRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        click();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void VaultGroupRow::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_actions.onMenu) m_actions.onMenu(event->globalPos());
}

// Accepting here is what makes Qt deliver the later leave and drop events to this row.
void VaultGroupRow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!event->mimeData()->hasText()) return event->ignore();
    event->acceptProposedAction();
    if (m_actions.onDragHover) m_actions.onDragHover(true);
}

void VaultGroupRow::dragLeaveEvent(QDragLeaveEvent* event)
{
    QFrame::dragLeaveEvent(event);
    if (m_actions.onDragHover) m_actions.onDragHover(false);
}

// A drop ends the drag without a leave event, and onDragHover isn't called here, so onDrop is the
// one report that the hover is over. An unset onDrop refuses the drop.
void VaultGroupRow::dropEvent(QDropEvent* event)
{
    const bool taken = m_actions.onDrop && m_actions.onDrop(droppedTexts(*event->mimeData()));
    if (taken) event->acceptProposedAction();
    else event->ignore();
}

// The drop highlight wins over the current group's: a current group under a drag gets 0.28, not
// 0.18.
void VaultGroupRow::paintEvent(QPaintEvent* event)
{
    paintVaultRowHighlight(*this, m_look.dropTarget ? 0.28 : m_look.current ? 0.18 : 0.0);
    QFrame::paintEvent(event);
}

} // namespace vorel
