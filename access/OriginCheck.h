// Who may ask: the one check before either script method does any work.
#pragma once

#include "bridge/NpapiTypes.h"

// True only when the instance is alive and the browser names its document's
// origin as exactly one on the built list or the machine policy's. Makes no
// call but the browser's and, for an origin the built list lacks, the
// policy's registry reads.
bool PageMayCall(NPP instance);
