// Repair in place: a recording rebuilt beside itself, checked, and put in its place while the
// broken file keeps its bytes under a name of its own.
#pragma once

#include "repair/repair.h"

#include <string>

namespace kv::repair {

struct RepairFileResult {
    bool ok = false;
    bool cancelled = false;         // the progress asked to stop; the folder is as it was
    bool workingFileFailed = false; // the rebuilt file could not be made or put in place
    std::string keptAs;     // the name the broken file carries now: on success, and on a failure
                            // that could not give it its own name back
    std::string error;      // failure: what went wrong, for the diagnostic log
    std::string incomplete; // success: what the rebuilt file lacks (Result::incomplete)
};

// Rebuilds `broken` from `reference`. The rebuilt file is written beside the broken one under a
// temporary name and checked (it opens and has frames); only then does the broken file become
// "original_" + its name (or "original_N_" + its name when that is taken: nothing is ever
// overwritten) and the rebuilt file take its name. On failure the folder is as it was (but for
// the rare rename that fails both ways: keptAs then names the broken file). The progress
// answering false stops it before the broken file is renamed, the folder as it was.
// Paths are the file system's bytes.
RepairFileResult repairFile(const std::string& broken, const std::string& reference,
                            const Progress& progress = {});

} // namespace kv::repair
