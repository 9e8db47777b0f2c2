#include "history/KIV.XML.VedoZaredParser.h"
