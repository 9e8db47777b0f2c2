// The search box's colouring: the query language's pieces as styled parts of the edit.
#pragma once

#include "ui/frames/filterbar/Kiv.UI.CustomStyleEdit.h"

namespace kiv {

// One lexer per function: each search box takes a function of its own.
TStringCustomStyleMappingFunction CreateQueryStyleMapping();

} // namespace kiv
