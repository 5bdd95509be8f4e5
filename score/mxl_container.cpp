// The .mxl container through libzip: the mimetype entry stored first, the others deflated.
// The archive is written through a source of libzip's callbacks into a file the caller
// holds, the score entry read from the caller's file of it.
#include "mxl_container.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>

#include "loaded_libraries.h"

namespace {

// The archive's file: written where libzip asks, read back as libzip asks.
struct ArchiveFile {
    int fd;
    zip_uint64_t size = 0;  // what has been committed
    zip_uint64_t read_at = 0;
    zip_uint64_t write_at = 0;
    zip_uint64_t written = 0;  // the end of the writing under way
    zip_error_t error;
};

zip_int64_t fail(ArchiveFile& a, int zip_error) {
    zip_error_set(&a.error, zip_error, errno);
    return -1;
}

zip_int64_t archive_callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    ArchiveFile& a = *static_cast<ArchiveFile*>(user);
    switch (cmd) {
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_WRITABLE;
        case ZIP_SOURCE_STAT: {
            if (length < sizeof(zip_stat_t)) return fail(a, ZIP_ER_INVAL);
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = a.size;
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_OPEN:
            a.read_at = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            if (a.read_at >= a.size) return 0;
            if (length > a.size - a.read_at) length = a.size - a.read_at;
            const ssize_t got = pread(a.fd, data, length, static_cast<off_t>(a.read_at));
            if (got < 0) return fail(a, ZIP_ER_READ);
            a.read_at += static_cast<zip_uint64_t>(got);
            return got;
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t at =
                zip_source_seek_compute_offset(a.read_at, a.size, data, length, &a.error);
            if (at < 0) return -1;
            a.read_at = static_cast<zip_uint64_t>(at);
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return static_cast<zip_int64_t>(a.read_at);
        case ZIP_SOURCE_BEGIN_WRITE:
            if (ftruncate(a.fd, 0) != 0) return fail(a, ZIP_ER_WRITE);
            a.write_at = a.written = 0;
            return 0;
        case ZIP_SOURCE_WRITE: {
            const char* at = static_cast<const char*>(data);
            zip_uint64_t left = length;
            while (left > 0) {
                const ssize_t put = pwrite(a.fd, at, left, static_cast<off_t>(a.write_at));
                if (put < 0 && errno == EINTR) continue;
                if (put <= 0) return fail(a, ZIP_ER_WRITE);
                at += put;
                left -= static_cast<zip_uint64_t>(put);
                a.write_at += static_cast<zip_uint64_t>(put);
            }
            if (a.write_at > a.written) a.written = a.write_at;
            return static_cast<zip_int64_t>(length);
        }
        case ZIP_SOURCE_SEEK_WRITE: {
            const zip_int64_t at =
                zip_source_seek_compute_offset(a.write_at, a.written, data, length, &a.error);
            if (at < 0) return -1;
            a.write_at = static_cast<zip_uint64_t>(at);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE:
            return static_cast<zip_int64_t>(a.write_at);
        case ZIP_SOURCE_COMMIT_WRITE:
            a.size = a.written;
            return 0;
        case ZIP_SOURCE_ROLLBACK_WRITE:
        case ZIP_SOURCE_REMOVE:
            if (ftruncate(a.fd, 0) != 0) return fail(a, ZIP_ER_WRITE);
            a.size = a.written = a.write_at = 0;
            return 0;
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&a.error, data, length);
        case ZIP_SOURCE_FREE:
            return 0;
        default:
            return fail(a, ZIP_ER_OPNOTSUPP);
    }
}

}  // namespace

bool compress_score(int xml_fd, int zip_fd, std::string& error) {
    if (!zip_library_loaded(error)) return false;
    static const char mimetype[] = "application/vnd.recordare.musicxml";
    static const char container[] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<container>\n  <rootfiles>\n"
        "    <rootfile full-path=\"score.musicxml\" "
        "media-type=\"application/vnd.recordare.musicxml+xml\"/>\n"
        "  </rootfiles>\n</container>\n";
    ArchiveFile file{};
    file.fd = zip_fd;
    zip_error_init(&file.error);
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* archive_source = zip_source_function_create(archive_callback, &file, &ze);
    zip_t* archive =
        archive_source ? zip_open_from_source(archive_source, ZIP_TRUNCATE, &ze) : nullptr;
    if (archive == nullptr) {
        error = zip_error_strerror(&ze);
        if (archive_source) zip_source_free(archive_source);
        zip_error_fini(&ze);
        zip_error_fini(&file.error);
        return false;
    }
    zip_error_fini(&ze);
    // The score's file as a stream of its own, read from its start to its end.
    const int xml_copy = lseek(xml_fd, 0, SEEK_SET) == 0 ? dup(xml_fd) : -1;
    FILE* xml = xml_copy >= 0 ? fdopen(xml_copy, "rb") : nullptr;
    if (xml == nullptr && xml_copy >= 0) close(xml_copy);
    bool ok = xml != nullptr;
    zip_source_t* score = ok ? zip_source_filep(archive, xml, 0, -1) : nullptr;
    if (ok && score == nullptr) fclose(xml);
    ok = score != nullptr;
    struct Entry {
        const char* name;
        zip_source_t* source;
        bool stored;
    };
    const Entry entries[] = {
        {"mimetype", ok ? zip_source_buffer(archive, mimetype, sizeof mimetype - 1, 0) : nullptr,
         true},
        {"META-INF/container.xml",
         ok ? zip_source_buffer(archive, container, sizeof container - 1, 0) : nullptr, false},
        {"score.musicxml", score, false},
    };
    for (const Entry& e : entries) {
        // A source that is not added stays the caller's to free.
        if (e.source == nullptr) {
            ok = false;
            continue;
        }
        const zip_int64_t index =
            ok ? zip_file_add(archive, e.name, e.source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            zip_source_free(e.source);
            ok = false;
            continue;
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                 e.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
    }
    if (!ok) {
        error = zip_strerror(archive);
        if (error.empty() || error == "No error") error = "cannot read the score";
        zip_discard(archive);
        zip_error_fini(&file.error);
        return false;
    }
    if (zip_close(archive) != 0) {
        error = zip_strerror(archive);
        zip_discard(archive);
        zip_error_fini(&file.error);
        return false;
    }
    zip_error_fini(&file.error);
    return true;
}
