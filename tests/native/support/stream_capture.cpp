/*
 * Collects what code writes, through a temporary file for a caller's stream and through
 * googletest's capture for standard output.
 */
#include "support/stream_capture.h"

#include "support/temporary_file.h"

#include <gtest/gtest.h>

namespace quorbel_test {

StreamCapture::StreamCapture() : file_(open_temporary_file()) {}

StreamCapture::~StreamCapture()
{
    if (file_) fclose(file_);
}

std::string StreamCapture::text()
{
    fflush(file_);
    const long end = ftell(file_);
    std::string bytes(static_cast<size_t>(end), '\0');
    rewind(file_);
    const size_t got = fread(&bytes[0], 1, bytes.size(), file_);
    bytes.resize(got);
    // Return to the end, so that later writes append and the next ftell again gives the full
    // length.
    fseek(file_, 0, SEEK_END);
    return bytes;
}

std::string captured_stdout_of(void (*call)(void *), void *context)
{
    // Text buffered before the call would otherwise land in the capture.
    fflush(stdout);
    testing::internal::CaptureStdout();
    call(context);
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

}  // namespace quorbel_test
