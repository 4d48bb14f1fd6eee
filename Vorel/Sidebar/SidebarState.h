#pragma once

#include "Core/ConnectionKinds.h"

#include <QObject>
#include <QString>

#include <optional>

namespace vorel {

// The sidebar's search text, kind filter and address hiding. They live for
// the life of the process and are never saved; the main window keeps one and
// may share it with the other views that read the same values.
class SidebarState : public QObject {
    Q_OBJECT
public:
    explicit SidebarState(QObject* parent = nullptr);

    // The search as typed, untrimmed.
    const QString& search() const { return m_search; }
    void setSearch(const QString& text);
    // The stored kind filter; none means every kind.
    const std::optional<ConnectionProtocol>& protoFilter() const { return m_protoFilter; }
    void setProtoFilter(const std::optional<ConnectionProtocol>& kind);
    // The eye switch: hides addresses for this run. Setting it also sets the
    // process-wide flag that titles and endpoint lines read.
    bool hideHosts() const { return m_hideHosts; }
    void setHideHosts(bool hide);

    // Addresses are hidden by the switch or, when it is off, by the
    // persistent setting "vorel.hideHosts".
    static bool addressesHidden();
    // The persistent setting, which keeps addresses hidden and locks the switch.
    static bool hideHostsSetting();

Q_SIGNALS:
    void searchChanged();
    void protoFilterChanged();
    void hideHostsChanged();

private:
    QString m_search;
    std::optional<ConnectionProtocol> m_protoFilter;
    bool m_hideHosts = false;
};

} // namespace vorel
