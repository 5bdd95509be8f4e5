// The system calls through which the DOS layer reads and writes files. The programs use
// the real ones; tests replace entries to make chosen calls fail.
#pragma once
#include <sys/types.h>

struct DosSystemCalls {
    ssize_t (*pread)(int fd, void* data, size_t count, off_t position);
    ssize_t (*pwrite)(int fd, const void* data, size_t count, off_t position);
    int (*fsync)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*close)(int fd);
};

extern DosSystemCalls dos_system_calls;

// The real calls, for a test to put back.
extern const DosSystemCalls dos_real_system_calls;
