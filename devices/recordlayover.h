#pragma once

// A record change made here may still wait to be written when another program rewrites the
// same file. What changed here since the file was last read or written is then laid over what
// the file holds now, so that neither program's change is lost; a value both changed keeps
// this program's.

#include "libraryrecords.h"

namespace devices {

// Lays the changes from `before` to `mine` (this program's values of the record, as the file
// held them and as they are now) over the state, which was just read anew from the file.
void layOverChanges(RecordState &state, const RecordValues &before, const RecordValues &mine);

} // namespace devices
