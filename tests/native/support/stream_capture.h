// A FILE stream whose bytes a test can read back: for the messages that the
// library writes to a caller's stream.
#ifndef QUORBEL_TESTS_STREAM_CAPTURE_H
#define QUORBEL_TESTS_STREAM_CAPTURE_H

#include <cstdio>
#include <string>

namespace quorbel_test {

class StreamCapture {
public:
    StreamCapture();
    ~StreamCapture();
    StreamCapture(const StreamCapture &) = delete;
    StreamCapture &operator=(const StreamCapture &) = delete;

    FILE *file() const { return file_; }
    // Everything written so far.
    std::string text();

private:
    FILE *file_;
};

// Everything a call writes to standard output, captured at the descriptor.
std::string captured_stdout_of(void (*call)(void *), void *context);

}  // namespace quorbel_test

#endif
