// The .mxl container through libzip: the mimetype entry stored first, the others deflated.
#include "mxl_container.h"

#include <zip.h>

// Builds the zip in a growing memory source, then reads that source back into `bytes`. The entries
// only point at the two static texts and at `xml`, whose data libzip reads at zip_close, so `xml`
// must stay unchanged until then. `bytes` is touched only once the archive has closed.
bool compress_score(const std::string& xml, std::string& bytes, std::string& error) {
    static const char mimetype[] = "application/vnd.recordare.musicxml";
    static const char container[] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<container>\n  <rootfiles>\n"
        "    <rootfile full-path=\"score.musicxml\" "
        "media-type=\"application/vnd.recordare.musicxml+xml\"/>\n"
        "  </rootfiles>\n</container>\n";
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* archive_source = zip_source_buffer_create(nullptr, 0, 0, &ze);
    zip_t* archive =
        archive_source ? zip_open_from_source(archive_source, ZIP_TRUNCATE, &ze) : nullptr;
    if (archive == nullptr) {
        error = zip_error_strerror(&ze);
        if (archive_source) zip_source_free(archive_source);
        zip_error_fini(&ze);
        return false;
    }
    // The open archive owns the source and drops its reference on close or discard; this second
    // reference keeps the finished zip readable afterwards.
    zip_source_keep(archive_source);
    struct Entry {
        const char* name;
        const void* data;
        size_t size;
        bool stored;
    };
    // `mimetype` leads because entries are written in this order; the `- 1` keeps the terminating
    // zero out.
    const Entry entries[] = {
        {"mimetype", mimetype, sizeof mimetype - 1, true},
        {"META-INF/container.xml", container, sizeof container - 1, false},
        {"score.musicxml", xml.data(), xml.size(), false},
    };
    bool ok = true;
    for (const Entry& e : entries) {
        zip_source_t* source = zip_source_buffer(archive, e.data, e.size, 0);
        const zip_int64_t index =
            source ? zip_file_add(archive, e.name, source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // A successful zip_file_add hands the source to the archive, so only a failed one
            // frees it here.
            if (source) zip_source_free(source);
            ok = false;
            break;
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                 e.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
    }
    // A failed zip_close leaves the archive open, so both failures need zip_discard, after the
    // error text is taken from it.
    if (!ok || zip_close(archive) != 0) {
        error = zip_strerror(archive);
        zip_discard(archive);
        zip_source_free(archive_source);
        return false;
    }
    bytes.clear();
    zip_stat_t st;
    if (zip_source_stat(archive_source, &st) == 0 && zip_source_open(archive_source) == 0) {
        bytes.resize(static_cast<size_t>(st.size));
        const zip_int64_t got = zip_source_read(archive_source, bytes.data(), st.size);
        zip_source_close(archive_source);
        ok = got == static_cast<zip_int64_t>(st.size);
    } else {
        ok = false;
    }
    if (!ok) error = "cannot read back the compressed score";
    zip_source_free(archive_source);
    return ok;
}
