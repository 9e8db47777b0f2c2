// Local files that a download writes: the content goes to a temporary name beside the target and
// takes the target's name only once it arrived whole, so that a failed download leaves nothing.
#pragma once

#include "sources/cloud/Kiv.RESTUtils.h"

#include <functional>
#include <string>

namespace kiv {

// A sink that writes everything it is given to the open file pFile; a failed write stops the
// transfer (the sink answers false) and keeps errno's code for WriteLocalFileThroughTemporary.
TBodySink WriteAllSink(int pFile);

// Creates the missing parent folders of pLocalPath, calls pFetch with a sink into a temporary
// file beside it, and renames that to pLocalPath when pFetch returned; on any failure the
// temporary file is removed and the error raised (a failed write as EOSError of its errno).
void WriteLocalFileThroughTemporary(const std::string& pLocalPath,
                                    const std::function<void(const TBodySink& pSink)>& pFetch);

} // namespace kiv
