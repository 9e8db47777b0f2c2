// The filter condition that matches exactly one object of the size tree in later scans and
// refreshes: what a root keeps when the user excludes that object.
#pragma once

#include "Kiv.Expressions.Interfaces.h"
#include "Kiv.RaziRovorAzidodovir.Interfaces.h"

#include <string>

namespace kiv {

// A folder or file: its display path (without a trailing delimiter). A "[Files]" node: every name
// with a dot directly in its folder. None for other objects. Paths of "/" roots compare exactly,
// the Windows form ignoring case.
Ref<IExpression> CreateObjectSelectionExpression(const Ref<IHierarchicalObject>& pObject);

} // namespace kiv
