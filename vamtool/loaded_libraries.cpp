/*
 * Stands between the tool and libsmf, glib and libzip, which it opens at run time with dlopen.
 * Each of the two Library objects holds a table of function pointers and the outcome of its single
 * load attempt. A command is expected to call smf_library_loaded or zip_library_loaded first,
 * where a failure comes back as a message. Later calls by the plain library names reach the
 * definitions at the end, which pass them on through the table. Such a call without the first step
 * loads the library itself, and ends the process when that fails.
 */
#include "loaded_libraries.h"

#include <dlfcn.h>
#include <glib.h>
#include <smf.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The functions the tool calls, each library's in a list.
#define SMF_FUNCTIONS(X)       \
    X(smf_load_from_memory)    \
    X(smf_get_tempo_by_number) \
    X(smf_rewind)              \
    X(smf_get_next_event)      \
    X(smf_delete)              \
    X(g_log_set_default_handler)
// An entry makes both a slot in the struct and a lookup at load time, so a single name the library
// lacks fails the whole load, even for a command that would not call it. A forwarding function
// below whose name has no entry here does not compile.
#define ZIP_FUNCTIONS(X)              \
    X(zip_error_init)                 \
    X(zip_error_fini)                 \
    X(zip_error_strerror)             \
    X(zip_source_buffer_create)       \
    X(zip_source_buffer)              \
    X(zip_source_keep)                \
    X(zip_source_free)                \
    X(zip_source_stat)                \
    X(zip_source_open)                \
    X(zip_source_read)                \
    X(zip_source_close)               \
    X(zip_open_from_source)           \
    X(zip_file_add)                   \
    X(zip_set_file_compression)       \
    X(zip_close)                      \
    X(zip_discard)                    \
    X(zip_strerror)                   \
    X(zip_error_set)                  \
    X(zip_error_to_data)              \
    X(zip_source_filep)               \
    X(zip_source_function_create)     \
    X(zip_source_seek_compute_offset) \
    X(zip_stat_init)

// The slot takes its type from the header's declaration, so the pointer and the prototype cannot
// differ. The :: makes the name mean the global function and not the member being declared.
#define SLOT(name) decltype(&::name) name = nullptr;
struct SmfFunctions {
    SMF_FUNCTIONS(SLOT)
};
struct ZipFunctions {
    ZIP_FUNCTIONS(SLOT)
};
#undef SLOT

// A library by its soname (taken from the development files at build time), loaded once;
// a failure is kept, so that every later use gives the same reason.
template <typename Functions>
struct Library {
    explicit Library(const char* name) : soname(name) {}
    const char* soname;
    // To be called only when loaded is true: a failed load can leave some slots pointing into a
    // library that has been closed again.
    Functions functions{};
    // Set before the first attempt and not cleared afterwards, so a failed load is not tried again
    // in the same run.
    bool tried = false;
    bool loaded = false;
    std::string error;
};
Library<SmfFunctions> smf_library{SMF_SONAME};
Library<ZipFunctions> zip_library{ZIP_SONAME};

// Looks up one symbol and casts it to the slot's own type. Only the first failure is put in the
// error, so with several names missing the message tells the earliest in the list.
template <typename Function>
bool resolve(void* handle, const char* name, Function& slot, std::string& error) {
    slot = reinterpret_cast<Function>(dlsym(handle, name));
    if (slot != nullptr) return true;
    if (error.empty()) error = dlerror();
    return false;
}

// Runs the attempt on the first call and afterwards only repeats its outcome. The error is written
// on failure alone; on success the caller's string stays as it was.
template <typename Functions, typename Resolve>
bool load(Library<Functions>& library, std::string& error, Resolve resolve_all) {
    if (!library.tried) {
        library.tried = true;
        // Its own names stay its own (RTLD_LOCAL): glib's and zlib's symbols meet
        // nothing else in the tool.
        void* handle = dlopen(library.soname, RTLD_NOW | RTLD_LOCAL);
        // Doubles as the success flag: it stays empty only when the library opened and every name
        // was found. After success the handle is deliberately left open, since the slots point
        // into the library.
        std::string reason;
        if (handle == nullptr)
            reason = dlerror();
        else if (!resolve_all(handle, library.functions, reason))
            dlclose(handle);
        library.loaded = reason.empty();
        if (!library.loaded) library.error = "the library it needs cannot be loaded: " + reason;
    }
    if (!library.loaded) error = library.error;
    return library.loaded;
}

// The functions of a library a command did not load first (a fault of the tool's own):
// loaded now, or the run ends with the reason.
template <typename Functions, typename Load>
const Functions& loaded(const Library<Functions>& library, Load load_it) {
    // The loader passed in must fill this same library object, because the table is returned from
    // the reference once it succeeds.
    std::string error;
    if (!library.loaded && !load_it(error)) {
        std::fprintf(stderr, "vamtool: %s\n", error.c_str());
        // The forwarding functions have no common way to return a load error, so the process ends
        // here before an empty slot can be called.
        std::exit(1);
    }
    return library.functions;
}

// Every smf forwarding function goes through here; once the library is loaded this costs only a
// test of the flag.
const SmfFunctions& smf_calls() {
    return loaded(smf_library, smf_library_loaded);
}
const ZipFunctions& zip_calls() {
    return loaded(zip_library, zip_library_loaded);
}

}  // namespace

bool smf_library_loaded(std::string& error) {
    return load(smf_library, error, [](void* handle, SmfFunctions& f, std::string& reason) {
        bool all = true;
// The lookup stands before "&& all" so that it runs even after an earlier name failed; the other
// way round, the first failure would skip the rest. #name gives the symbol's text and f.name its
// slot.
#define RESOLVE(name) all = resolve(handle, #name, f.name, reason) && all;
        SMF_FUNCTIONS(RESOLVE)
        return all;
    });
}

bool zip_library_loaded(std::string& error) {
    return load(zip_library, error, [](void* handle, ZipFunctions& f, std::string& reason) {
        bool all = true;
        // Uses the RESOLVE defined in the function above, which is why the macro is undefined only
        // after this line.
        ZIP_FUNCTIONS(RESOLVE)
#undef RESOLVE
        return all;
    });
}

// The functions under their own names, as the headers declare them.
extern "C" {

// The member call goes through the pointer in the table, not back to this function of the same
// name, so there is no recursion. The same holds for all the functions below.
smf_t* smf_load_from_memory(const void* buffer, const int length) {
    return smf_calls().smf_load_from_memory(buffer, length);
}
smf_tempo_t* smf_get_tempo_by_number(const smf_t* file, int number) {
    return smf_calls().smf_get_tempo_by_number(file, number);
}
void smf_rewind(smf_t* file) {
    smf_calls().smf_rewind(file);
}
smf_event_t* smf_get_next_event(smf_t* file) {
    return smf_calls().smf_get_next_event(file);
}
void smf_delete(smf_t* file) {
    smf_calls().smf_delete(file);
}
// This one belongs to glib but is looked up through libsmf's handle: dlsym also searches the
// libraries a handle depends on. The handler is therefore set in the glib that libsmf itself uses.
GLogFunc g_log_set_default_handler(GLogFunc log_func, gpointer user_data) {
    return smf_calls().g_log_set_default_handler(log_func, user_data);
}

// Even this small helper needs the library, so if it is the first zip call of a run, it triggers
// the load.
void zip_error_init(zip_error_t* error) {
    zip_calls().zip_error_init(error);
}
void zip_error_fini(zip_error_t* error) {
    zip_calls().zip_error_fini(error);
}
const char* zip_error_strerror(zip_error_t* error) {
    return zip_calls().zip_error_strerror(error);
}
// Nothing is copied or freed here: free_it goes on unchanged, and who owns the data is settled
// between the caller and libzip.
zip_source_t* zip_source_buffer_create(const void* data, zip_uint64_t length, int free_it,
                                       zip_error_t* error) {
    return zip_calls().zip_source_buffer_create(data, length, free_it, error);
}
zip_source_t* zip_source_buffer(zip_t* archive, const void* data, zip_uint64_t length,
                                int free_it) {
    return zip_calls().zip_source_buffer(archive, data, length, free_it);
}
void zip_source_keep(zip_source_t* source) {
    zip_calls().zip_source_keep(source);
}
void zip_source_free(zip_source_t* source) {
    zip_calls().zip_source_free(source);
}
int zip_source_stat(zip_source_t* source, zip_stat_t* st) {
    return zip_calls().zip_source_stat(source, st);
}
int zip_source_open(zip_source_t* source) {
    return zip_calls().zip_source_open(source);
}
zip_int64_t zip_source_read(zip_source_t* source, void* data, zip_uint64_t length) {
    return zip_calls().zip_source_read(source, data, length);
}
int zip_source_close(zip_source_t* source) {
    return zip_calls().zip_source_close(source);
}
zip_t* zip_open_from_source(zip_source_t* source, int flags, zip_error_t* error) {
    return zip_calls().zip_open_from_source(source, flags, error);
}
zip_int64_t zip_file_add(zip_t* archive, const char* name, zip_source_t* source,
                         zip_flags_t flags) {
    return zip_calls().zip_file_add(archive, name, source, flags);
}
int zip_set_file_compression(zip_t* archive, zip_uint64_t index, zip_int32_t method,
                             zip_uint32_t level) {
    return zip_calls().zip_set_file_compression(archive, index, method, level);
}
// The result goes back untouched. When libzip reports a failure the archive still exists, and the
// caller has to release it with zip_discard.
int zip_close(zip_t* archive) {
    return zip_calls().zip_close(archive);
}
void zip_discard(zip_t* archive) {
    zip_calls().zip_discard(archive);
}
const char* zip_strerror(zip_t* archive) {
    return zip_calls().zip_strerror(archive);
}
void zip_error_set(zip_error_t* error, int zip_error, int system_error) {
    zip_calls().zip_error_set(error, zip_error, system_error);
}
zip_int64_t zip_error_to_data(const zip_error_t* error, void* data, zip_uint64_t length) {
    return zip_calls().zip_error_to_data(error, data, length);
}
zip_source_t* zip_source_filep(zip_t* archive, FILE* file, zip_uint64_t start, zip_int64_t length) {
    return zip_calls().zip_source_filep(archive, file, start, length);
}
// The callback is code of the tool that libzip calls later, so the user pointer must stay valid as
// long as the source does.
zip_source_t* zip_source_function_create(zip_source_callback callback, void* user,
                                         zip_error_t* error) {
    return zip_calls().zip_source_function_create(callback, user, error);
}
zip_int64_t zip_source_seek_compute_offset(zip_uint64_t offset, zip_uint64_t length, void* data,
                                           zip_uint64_t data_length, zip_error_t* error) {
    return zip_calls().zip_source_seek_compute_offset(offset, length, data, data_length, error);
}
void zip_stat_init(zip_stat_t* st) {
    zip_calls().zip_stat_init(st);
}
}
