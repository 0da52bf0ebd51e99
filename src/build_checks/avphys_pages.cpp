// Build check: sysconf gives the free physical pages (a glibc extension).
#include <unistd.h>

int main()
{
    return sysconf(_SC_AVPHYS_PAGES) > 0 && sysconf(_SC_PAGESIZE) > 0 ? 0 : 1;
}
