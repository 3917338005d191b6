// Files saved under the next free number: quorvane-0001.EXT, quorvane-0002.EXT, ... in
// a directory, as screenshots and recordings are. A name is only ever created, never
// an existing file replaced, even by another program saving at the same moment.
#pragma once
#include <cstddef>

// The highest number, four digits.
constexpr int MAX_NUMBERED_FILE = 9999;

// Creates the first free name in directory (extension without its dot) and opens it for
// writing, close-on-exec. Returns the descriptor, with the file's number and path; -1
// with errno on failure (ENAMETOOLONG for a directory too long for path, EEXIST once
// every number is taken).
int create_numbered_file(const char *directory, const char *extension, char *path, size_t path_size,
                         int *number);
