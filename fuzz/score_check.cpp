// Schema validation through libxml2, the schema parsed once for the whole run.
#include "score_check.h"

#include <libxml/parser.h>
#include <libxml/xmlreader.h>
#include <libxml/xmlschemas.h>

#include <cstdio>

namespace {

// The first error of a validation, kept to be shown when it fails.
std::string first_error;

// libxml2 calls this for each error it reports; once first_error is filled, later errors are
// dropped.
void keep_first(void*, xmlErrorPtr error) {
    if (first_error.empty() && error != nullptr && error->message != nullptr)
        first_error = "line " + std::to_string(error->line) + ": " + error->message;
}

#ifdef FUZZ_MUSICXML_SCHEMA
xmlSchemaPtr musicxml_schema() {
    // The lambda runs on the first call only. A failed parse is kept too, as a null pointer, so
    // later calls return null without another try.
    static xmlSchemaPtr schema = [] {
        xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(FUZZ_MUSICXML_SCHEMA);
        xmlSchemaPtr parsed = parser ? xmlSchemaParse(parser) : nullptr;
        if (parser) xmlSchemaFreeParserCtxt(parser);
        return parsed;
    }();
    return schema;
}
#endif

}  // namespace

const char* score_fault(const std::string& xml, size_t input_bytes, int64_t notes) {
    // An input of 1000 bytes with 10 notes may give 16777216 + 256000 + 10240 = 17043456 bytes.
    const int64_t bound =
        (int64_t{16} << 20) + 256 * static_cast<int64_t>(input_bytes) + 1024 * notes;
    if (static_cast<int64_t>(xml.size()) > bound) return "the score is larger than its bound";
    // The string outlives the call, and keep_first writes only to an empty one.
    first_error.clear();
    xmlSetStructuredErrorFunc(nullptr, keep_first);
    // Read as a stream, validated as it is read: no tree of a score of many megabytes.
    xmlTextReaderPtr reader =
        xmlReaderForMemory(xml.data(), static_cast<int>(xml.size()), "score.musicxml", nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const char* fault = nullptr;
    if (reader == nullptr) {
        fault = "the score cannot be read";
    } else {
        xmlTextReaderSetStructuredErrorHandler(reader, keep_first, nullptr);
#ifdef FUZZ_MUSICXML_SCHEMA
        xmlSchemaPtr schema = musicxml_schema();
        if (schema == nullptr) fault = "the MusicXML schema cannot be read";
        // libxml2 takes a schema only before the first read.
        if (schema != nullptr && xmlTextReaderSetSchema(reader, schema) != 0)
            fault = "the MusicXML schema cannot be used";
#endif
        int read = 1;
        // The body is empty because reading a node also validates it. The result is 1 for a node,
        // 0 at the end and negative on a parse error.
        while (fault == nullptr && (read = xmlTextReaderRead(reader)) == 1) {
        }
        if (fault == nullptr && read != 0) fault = "the score is not well-formed XML";
#ifdef FUZZ_MUSICXML_SCHEMA
        // A schema violation does not stop the reading, so validity is asked for separately.
        if (fault == nullptr && xmlTextReaderIsValid(reader) != 1)
            fault = "the score does not validate against the MusicXML schema";
#endif
        xmlFreeTextReader(reader);
    }
    // The handler is libxml2's own state, not the reader's, and would otherwise stay set after the
    // return.
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    if (fault != nullptr && !first_error.empty())
        std::fprintf(stderr, "score: %s\n", first_error.c_str());
    return fault;
}
