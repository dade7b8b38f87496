#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "dos/file_ops.h"

namespace vexa::dos {

// A set of files that are replaced and read as one: the files of a saved picture.
// All the names lie in one folder (they share a base name), and a replacement leaves
// either the whole old set or the whole new one on the disk, whatever happens.
//
// How: the new files are written under work names of their own, created so that they
// can neither take over an existing file nor follow a link, and forced to the disk.
// Then a journal names them, and once it is on the disk the replacement is decided.
// The old files are kept by a second link each (no copy, no extra space; where the file
// system has no hard links, by renaming each to its kept name after the journal), the
// new files are renamed over the final names, and the journal and the kept files are
// removed. The folder is synced before the journal is made, after it, and after the
// renames, so that a power cut leaves a journal only with its files.
// A save or load of the folder first finishes what a journal describes and removes
// the work files of a save that never reached its journal. A lock on the folder keeps
// two saves (and a save and a load) from interleaving.
//
// The files of the folder that this uses start with ".vx" and a letter (w work file,
// k kept old file, j journal, r journal of a replacement being undone), a dash and
// eight letters or digits.
//
// A final name that is a symbolic link is saved through it: the new file replaces the
// link's target. A final name that is not there is matched, as on a disk that ignores
// letter case, by the one name of the folder that differs from it only in case.

// Replaces the files with these names by these contents. On failure the old files are
// as they were and no work file is left.
Status ReplaceFileSet(FileOps& ops, const std::vector<std::string>& paths,
                      const std::vector<std::vector<uint8_t>>& contents);

// The contents of the files of a set, read under the folder's lock once any replacement
// left unfinished has been finished.
Result<std::vector<std::vector<uint8_t>>> ReadFileSet(FileOps& ops,
                                                      const std::vector<std::string>& paths);

// True for a name that a replacement uses for its own files.
bool IsSetWorkName(const std::string& name);

}  // namespace vexa::dos
