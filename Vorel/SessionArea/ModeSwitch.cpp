/*
 * Offers two buttons that set AppState's content mode and show which mode is current. The mode is
 * kept in AppState alone: clicks write it there, and refresh copies it back into the checked
 * states, also when it was changed elsewhere.
 */
#include "SessionArea/ModeSwitch.h"

#include "State/AppState.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace vorel {

ModeSwitch::ModeSwitch(AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_terminal(new QToolButton(this))
    , m_files(new QToolButton(this))
{
    setToolTip(tr("Switch between the terminal and the SFTP file browser"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    m_terminal->setText(tr("Terminal"));
    m_files->setText(tr("Files"));
    for (QToolButton* segment : {m_terminal, m_files}) {
        segment->setCheckable(true);
        segment->setAutoRaise(true);
        row->addWidget(segment);
    }
    // A click toggles a checkable button by itself, so clicking the segment already in use would
    // leave it unchecked. The direct refresh checks it again without relying on a change signal.
    connect(m_terminal, &QToolButton::clicked, this, [this] {
        m_state.setContentMode(ContentMode::terminal);
        refresh();
    });
    connect(m_files, &QToolButton::clicked, this, [this] {
        m_state.setContentMode(ContentMode::files);
        refresh();
    });
    connect(&m_state, &AppState::changed, this, [this](AppState::Field field) {
        if (field == AppState::Field::contentMode) refresh();
    });
    refresh();
}

void ModeSwitch::refresh()
{
    m_terminal->setChecked(m_state.contentMode() == ContentMode::terminal);
    m_files->setChecked(m_state.contentMode() == ContentMode::files);
}

} // namespace vorel
