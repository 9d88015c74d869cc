// EventLog: a JSON event handler (nlohmann's SAX methods) that writes each
// event as a line, so that two readers of one text can be compared; shared
// by the JSON reader's tests and its fuzz target. Not thread-safe.
#pragma once

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

namespace quorel {

// Writes each event as a line; stops (returns false) at the `stopAt`th
// event, to check that a refusing handler stops the reading.
struct EventLog {
  std::string log;
  int events = 0;
  int stopAt = -1;

  bool note(const std::string& line) {
    log += line + "\n";
    return ++events != stopAt;
  }
  bool null() { return note("null"); }
  bool boolean(bool v) { return note(v ? "true" : "false"); }
  bool number_integer(int64_t v) { return note("int " + std::to_string(v)); }
  bool number_unsigned(uint64_t v) { return note("uint " + std::to_string(v)); }
  bool number_float(double v, const std::string& text) {
    char value[40];
    std::snprintf(value, sizeof value, "%.17g", v);
    return note("float " + std::string(value) + " " + text);
  }
  bool string(std::string& v) { return note("string " + nlohmann::json(v).dump()); }
  bool key(std::string& v) { return note("key " + nlohmann::json(v).dump()); }
  bool start_object(size_t) { return note("{"); }
  bool end_object() { return note("}"); }
  bool start_array(size_t) { return note("["); }
  bool end_array() { return note("]"); }
  bool binary(nlohmann::json::binary_t&) { return note("binary"); }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

// Whether nlohmann's strict reader takes `text`, its events going to `log`.
inline bool ReadWithNlohmann(const std::string& text, EventLog& log) {
  return nlohmann::json::sax_parse(text.begin(), text.end(), &log,
                                   nlohmann::detail::input_format_t::json, true);
}

}  // namespace quorel
