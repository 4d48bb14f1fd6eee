/*
 * Keeps the sidebar's search, kind filter and address switch, and signals changes to the views.
 * The switch is also written to a process-wide flag, which the static queries read without an
 * instance.
 */
#include "Sidebar/SidebarState.h"

#include "Core/SSHConnection.h"
#include "Core/UserDefaults.h"

namespace vorel {

SidebarState::SidebarState(QObject* parent)
    : QObject(parent)
    , m_hideHosts(hideHostsFlag())
{
}

void SidebarState::setSearch(const QString& text)
{
    // An unchanged text emits nothing, which ends the round trip with the search field.
    if (text == m_search) return;
    m_search = text;
    Q_EMIT searchChanged();
}

void SidebarState::setProtoFilter(const std::optional<ConnectionProtocol>& kind)
{
    if (kind == m_protoFilter) return;
    m_protoFilter = kind;
    Q_EMIT protoFilterChanged();
}

void SidebarState::setHideHosts(bool hide)
{
    m_hideHosts = hide;
    setHideHostsFlag(hide);
    Q_EMIT hideHostsChanged();
}

bool SidebarState::addressesHidden()
{
    return hideHostsFlag() || hideHostsSetting();
}

bool SidebarState::hideHostsSetting()
{
    return UserDefaults::boolValue(QStringLiteral("vorel.hideHosts"));
}

} // namespace vorel
