// The expression builder's column catalogue: the columns of result lists, which a builder row's
// "More filter types..." offers, and the chooser in which the user picks one of them.
#pragma once

#include "shell/namespace/Kiv.Shell.Types.h"

namespace kiv {

// The default columns of a result list, then the additional ones.
TMetaDataArray ExpressionBuilderMetaData();
void RegisterExpressionBuilderColumns();
// The type names of files come from the MIME database.
void RegisterFileTypeNames();

} // namespace kiv
