#pragma once

namespace velkor::os {

// Sets what the whole process needs before it writes a file or prints a
// warning: a write that the system refuses (over the file-size limit, into
// a pipe nobody reads) then fails with its reason, like any other failed
// write, instead of ending the program with the edits on screen.
void prepareProcess();

} // namespace velkor::os
