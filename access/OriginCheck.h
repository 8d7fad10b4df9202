// Who may ask: the one check before either method does any work, whichever
// door the call came through.
#pragma once

#include <string_view>

// True only when `text`, taken whole, is a serialised https origin
// (PageOrigin.h) of at most 512 characters that is exactly one on the built
// list or the machine policy's. A NUL or any character outside the origin's
// grammar refuses it. Makes no platform call but, for an origin the built list
// lacks, the policy's registry reads.
bool OriginMayCall(std::string_view text);
