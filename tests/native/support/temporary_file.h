// An anonymous temporary file, open for update in binary mode, removed when
// closed: the streams the tests hand the library.
#ifndef QUORBEL_TESTS_TEMPORARY_FILE_H
#define QUORBEL_TESTS_TEMPORARY_FILE_H

#include <cstdio>

namespace quorbel_test {

// The file, or null when none can be made.
FILE *open_temporary_file();

}  // namespace quorbel_test

#endif
