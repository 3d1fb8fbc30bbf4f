#pragma once

// Shared by the catalogue's writers: a plan entry another desk changed meanwhile is not
// written over.
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class AppStore;

namespace CatalogEdits {

// Refuses (EditConflict) a change of the plan called `name` when the list as stored holds it
// otherwise than the list this desk saw (changed or removed on another desk), unless it
// already holds what this desk wants (`wanted`). Nothing when both agree.
void refuseChangedPlan(const AppStore &store, const QVariantList &seen, const QVariantList &stored,
    const QString &name, const std::optional<QVariantMap> &wanted);

} // namespace CatalogEdits
