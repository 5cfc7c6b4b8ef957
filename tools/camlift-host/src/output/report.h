// The import's output formats: table, json, csv, summary.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "model/outcome.h"

namespace camlift_host {

enum class Format { Table, Json, Csv, Summary };

// A double as JSON: a number that reads back to the same double, or the text
// "nan", "inf" or "-inf".
nlohmann::ordered_json JsonNumber(double value);

nlohmann::ordered_json OutcomeJson(const Outcome& outcome);

void WriteReport(std::ostream& out, const Outcome& outcome, Format format);

// Takes the report's bytes a piece at a time.
using PutBytes = std::function<void(std::string_view piece)>;

// The report in `format`, as WriteReport writes it, handed to `put` in pieces
// as it is made: JSON and CSV a frame at a time, with no tree of the whole
// footage.
void StreamReport(const Outcome& outcome, Format format, const PutBytes& put);

// At most `max_rows` rows of the table (all when negative).
void WriteTable(std::ostream& out, const Outcome& outcome, long max_rows = -1);
void WriteSummary(std::ostream& out, const Outcome& outcome);

}  // namespace camlift_host
