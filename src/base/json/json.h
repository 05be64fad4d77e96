#pragma once

// The program's one JSON module: an ordered document model that keeps
// duplicate keys and the positions of every value (value.h), a reader
// (reader.h), the compact and indented writers (writer.h), and the decoding
// helpers every record decoder shares (decoders.h), and the one field list
// a record can give for both (fields.h).

#include "base/json/decoders.h"
#include "base/json/fields.h"
#include "base/json/reader.h"
#include "base/json/value.h"
#include "base/json/writer.h"
