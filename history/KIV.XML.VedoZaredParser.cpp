#include "KIV.XML.VedoZaredParser.h"
