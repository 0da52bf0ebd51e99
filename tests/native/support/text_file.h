// A temporary file holding given bytes, opened for reading at its start:
// the input of the matrix readers.
#ifndef QUORBEL_TESTS_TEXT_FILE_H
#define QUORBEL_TESTS_TEXT_FILE_H

#include "support/temporary_file.h"

#include <cstdio>
#include <string>

namespace quorbel_test {

class TextFile {
public:
    explicit TextFile(const std::string &bytes) : file_(open_temporary_file())
    {
        if (file_ == nullptr) return;
        fwrite(bytes.data(), 1, bytes.size(), file_);
        rewind(file_);
    }
    ~TextFile()
    {
        if (file_) fclose(file_);
    }
    TextFile(const TextFile &) = delete;
    TextFile &operator=(const TextFile &) = delete;

    FILE *file() const { return file_; }

private:
    FILE *file_;
};

}  // namespace quorbel_test

#endif
