#include "line_writer.hpp"

#include <cstddef>
#include <cstdio>

void write_block(line_writer& writer)
{
    const auto size = static_cast<std::size_t>(writer.position - writer.block);
    if (!writer.failed && std::fwrite(writer.block, 1, size, writer.file) != size) {
        writer.failed = true;
    }
    writer.position = writer.block;
}

line_writer start_writing(std::FILE* file, char* block, std::size_t capacity)
{
    return {file, block, block + (capacity - longest_line) + 1, block, false};
}

bool finish_writing(line_writer& writer)
{
    // A write error can surface late: the stream library buffers what fwrite is given,
    // and the file system may refuse it only when the last buffer is flushed inside
    // fclose (a full disk, an exceeded quota, a network file system). So the run counts
    // as written only if no fwrite fell short, the stream's error flag was never set,
    // and fclose itself succeeded; the file is closed in every case.
    write_block(writer);
    const bool written = !writer.failed && std::ferror(writer.file) == 0;
    const bool closed = std::fclose(writer.file) == 0;
    writer.failed = !(written && closed);
    return !writer.failed;
}
