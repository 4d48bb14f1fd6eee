/*
 * Holds the picked ids and emits changed() after each edit that alters the set.
 */
#include "Vault/Views/VaultSelection.h"

namespace vorel {

void VaultSelection::set(const QSet<QUuid>& ids)
{
    if (ids == m_ids) return;
    m_ids = ids;
    Q_EMIT changed();
}

void VaultSelection::toggle(const QUuid& id)
{
    if (!m_ids.remove(id)) m_ids.insert(id);
    Q_EMIT changed();
}

} // namespace vorel
