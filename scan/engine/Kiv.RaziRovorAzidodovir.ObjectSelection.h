// The filter condition that matches exactly one object of the size tree in later scans and
// refreshes: what a root keeps when the user excludes that object.
#pragma once

#include "expressions/Kiv.Expressions.Interfaces.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"

#include <string>

namespace kiv {

// A folder or file: its display path (without a trailing delimiter). A "[Files]" node: every name
// with a dot directly in its folder. None for other objects. Paths of "/" roots compare exactly,
// the Windows form ignoring case.
Ref<IExpression> CreateObjectSelectionExpression(const Ref<IHierarchicalObject>& pObject);

// As above, except that a folder stands for its whole branch: the folder and everything below
// its path. Negated, it rules the folder out as a whole (never a match), so that later scans do
// not list the folder at all rather than list it and then leave out only its own entry.
Ref<IExpression> CreateBranchSelectionExpression(const Ref<IHierarchicalObject>& pObject);

} // namespace kiv
