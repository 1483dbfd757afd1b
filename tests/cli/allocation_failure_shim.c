// LD_PRELOAD shim that makes one allocation of a program fail, as a machine out of memory
// would: FCAT_FAIL_ALLOCATION=k makes the k-th call from the start of main (counted from 1
// over malloc, calloc, realloc and the aligned forms) return NULL with errno ENOMEM; every
// other call succeeds. Allocations of static initialization, before main, are not counted:
// a failure there ends in the C++ runtime before any code of the program can answer it.
// With FCAT_COUNT_ALLOCATIONS=path the number of calls counted is written to that file at
// exit, so that a test can choose its k within the run.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* pointer, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);

static atomic_long calls;
static long failing = -1;  // -1: not read yet, 0: none
static atomic_int armed;

static long ParseCount(const char* text) {
    long value = 0;
    for (; text && *text >= '0' && *text <= '9'; ++text)
        value = value * 10 + (*text - '0');
    return value;
}

// getenv allocates nothing, so it is safe inside malloc.
static int ShouldFail(void) {
    if (!atomic_load(&armed))
        return 0;
    if (failing < 0)
        failing = ParseCount(getenv("FCAT_FAIL_ALLOCATION"));
    const long call = atomic_fetch_add(&calls, 1) + 1;
    if (failing > 0 && call == failing) {
        errno = ENOMEM;
        return 1;
    }
    return 0;
}

void* malloc(size_t size) {
    return ShouldFail() ? NULL : __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    return ShouldFail() ? NULL : __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) {
    return ShouldFail() ? NULL : __libc_realloc(pointer, size);
}
void* memalign(size_t alignment, size_t size) {
    return ShouldFail() ? NULL : __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    return memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    void* pointer = memalign(alignment, size);
    if (!pointer)
        return ENOMEM;
    *out = pointer;
    return 0;
}

typedef int (*MainFunction)(int, char**, char**);
typedef int (*StartMain)(MainFunction, int, char**, void (*)(void), void (*)(void), void (*)(void),
                         void*);
static MainFunction realMain;

static int ArmedMain(int argc, char** argv, char** environment) {
    atomic_store(&armed, 1);
    return realMain(argc, argv, environment);
}

// Static initializers run inside __libc_start_main before main: wrapping main arms the
// count after them.
int __libc_start_main(MainFunction main, int argc, char** argv, void (*init)(void),
                      void (*fini)(void), void (*rtldFini)(void), void* stackEnd) {
    StartMain start;
    // POSIX guarantees that dlsym's object pointer converts to a function pointer.
    void* symbol = dlsym(RTLD_NEXT, "__libc_start_main");
    memcpy(&start, &symbol, sizeof start);
    realMain = main;
    return start(ArmedMain, argc, argv, init, fini, rtldFini, stackEnd);
}

__attribute__((destructor)) static void WriteCount(void) {
    const char* path = getenv("FCAT_COUNT_ALLOCATIONS");
    if (!path)
        return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char text[32];
    const int length = snprintf(text, sizeof text, "%ld\n", atomic_load(&calls));
    if (length > 0)
        (void)!write(fd, text, (size_t)length);
    close(fd);
}
