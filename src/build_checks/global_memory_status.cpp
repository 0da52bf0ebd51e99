// Build check: GlobalMemoryStatusEx gives the available physical memory
// (Windows).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

int main()
{
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? 0 : 1;
}
