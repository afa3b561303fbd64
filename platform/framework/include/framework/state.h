#pragma once
// The plug-in's state document: what a host stores in its project. One compact JSON object:
//   {"version": "<plug-in version>",
//    "params":  {"<id>": {"i32": n} | {"bool": b} | {"f32": x} | {"string": s}, ...}  (ids ascending),
//    "fields":  {"<key>": "<the field's own JSON text>", ...}}                          (keys ascending)
// In a CLAP state stream the document is preceded by its length in bytes, u64 little-endian.

#include <string>
#include <string_view>

namespace framework {

class Params;

// The document for the current parameter values and persisted fields. main thread
std::string serialize_state(Params& params, std::string_view version);

// Reads a document and applies it. A document that does not read as a whole changes nothing and
// gives false; parameters it does not know are skipped, persisted fields are restored by the
// parameter set's own rules. main thread
bool deserialize_state(Params& params, std::string_view document);

} // namespace framework
