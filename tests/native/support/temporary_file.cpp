// tmpfile() where it is sound.  Windows' C runtimes make tmpfile's file in
// the root folder of the current drive, under names that suites running at
// once may both pick (and where a user may not write), so there the file
// gets a unique name in the user's temporary folder and the runtime's
// "delete on close" mode (a compile-time platform check: test support, not
// the library).
#include "support/temporary_file.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace quorbel_test {

FILE *open_temporary_file()
{
#if defined(_WIN32)
    char folder[MAX_PATH + 1], name[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length > sizeof folder) return nullptr;
    if (GetTempFileNameA(folder, "qbl", 0, name) == 0) return nullptr;
    return fopen(name, "w+bTD");
#else
    return tmpfile();
#endif
}

}  // namespace quorbel_test
