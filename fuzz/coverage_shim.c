/* Coverage glue for fuzzing the sanitizer build.
 *
 * The modules are built with GCC's AddressSanitizer, whose runtime must be preloaded into the
 * interpreter. That runtime also defines the coverage registration callbacks, as empty stubs,
 * and being preloaded it wins over the fuzzing engine's own definitions, so the engine would
 * see no coverage at all. Preloaded before the sanitizer runtime, this library takes those
 * names and hands each call on to the engine library named by VORN_FUZZER_LIB (opened by the
 * fuzzer at import, looked up here on first use).
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdlib.h>

static void* engine_symbol(const char* name) {
    static void* lib;
    if (!lib) {
        const char* path = getenv("VORN_FUZZER_LIB");
        if (!path) return NULL;
        lib = dlopen(path, RTLD_NOLOAD | RTLD_LAZY);
        if (!lib) return NULL;
    }
    return dlsym(lib, name);
}

#define FORWARD(name, T1, T2)                                          \
    void name(T1 a, T2 b) {                                            \
        static void (*fn)(T1, T2);                                     \
        if (!fn) fn = (void (*)(T1, T2))engine_symbol(#name);          \
        if (fn) fn(a, b);                                              \
    }

FORWARD(__sanitizer_cov_8bit_counters_init, uint8_t*, uint8_t*)
FORWARD(__sanitizer_cov_pcs_init, const uintptr_t*, const uintptr_t*)
