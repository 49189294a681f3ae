/*
 * Pins down decode_start_params, which turns a request body into StartParams holding path and arg,
 * or into a DecodeError whose message ends with a line and column, and is_json_media_type, which
 * decides whether a Content-Type value names JSON. outcome_of flattens each decode into one
 * string, and check_table compares a table of bodies against it, so each row states the whole
 * expected result. The rows accept an object with both fields in any order or a two-element array,
 * skip unknown members of any kind and depth, and fix the exact wording and position of every
 * failure.
 */
#include "service/hub/start_params_decoder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace zorvent::hub {
namespace {

using namespace std::string_literals;

// What a decode gave, as one comparable text: "ok <path>|<arg>" or the failure
// message, so a table row shows the whole expectation at a glance.
std::string outcome_of(std::string_view body) {
  auto decoded = decode_start_params(body);
  // A failure yields only its message, while success carries an "ok " prefix, so the two kinds of
  // outcome read differently in a row.
  if (auto* error = std::get_if<DecodeError>(&decoded)) return error->message;
  const auto& params = std::get<StartParams>(decoded);
  return "ok " + params.path + "|" + params.arg;
}

struct Case {
  std::string body;
  std::string expected;
};

// EXPECT_EQ keeps going after a mismatch and names the body, so one run reports every failing row.
void check_table(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(outcome_of(c.body), c.expected) << "body: " << c.body;
  }
}

TEST(DecodeStartParams, AcceptsBothShapesWithUnescapedText) {
  // Both an object with path and arg among other members and an array of exactly two strings are
  // accepted; whitespace around tokens is allowed, and the texts come back with escapes resolved.
  check_table({
      {R"({"path":"C:\\x.exe","arg":"y"})", "ok C:\\x.exe|y"},
      {R"(["a","b"])", "ok a|b"},
      {R"({"path":"a","arg":"b","x":[1,{"z":null}]})", "ok a|b"},
      {"{\"path\":\"a\",\"arg\":\"b\"}  \n \n\r\t", "ok a|b"},
      {R"({"arg":"y","path":"x"})", "ok x|y"},
      {R"({"path":"","arg":""})", "ok |"},
      {" \t\r\n{ \"path\" \n: \"a\" , \"arg\"\t:\"b\" } ", "ok a|b"},
      {" [ \"a\" ,\n\"b\" ] ", "ok a|b"},
      // Names are compared after unescaping; near misses are other members.
      {R"({"p\u0061th":"a","\u0061rg":"b"})", "ok a|b"},
      {R"({"pathx":1,"pat":2,"":3,"Path":4,"argument":5,"path":"a","arg":"b"})", "ok a|b"},
      // Every escape, and code points above U+FFFF from surrogate pairs.
      {R"({"path":"\"\\\/\b\f\n\r\t","arg":"\u00e9\u20AC\ud83d\ude00"})",
       "ok \"\\/\b\f\n\r\t|\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"{\"path\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F\",\"arg\":\"b\"}",
       "ok \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F|b"},
      // A NUL written as an escape is accepted here; a later stage refuses it.
      {R"({"path":"a\u0000b","arg":""})", "ok a\0b|"s},
      // Skipped members of every kind, including numbers that round to zero.
      {R"({"n":null,"t":true,"f":false,"i":-12,"d":1.5e-3,"z":-0.0E+0,"u":1e-400,)"
       R"("big":123456789012345678901234567890,"s":"\u00e9\n","a":[],"o":{},)"
       R"("deep":{"a":[{"b":[[],{}]}]},"path":"a","arg":"b"})",
       "ok a|b"},
  });
}

// Every row of the documented failure table, with its exact position suffix.
TEST(DecodeStartParams, DocumentedFailureTable) {
  // The column is the 1-based index of the last byte consumed, or 0 before any byte: "{}" fails at
  // 2 on its closing brace, and the empty body fails at 0.
  check_table({
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{}", "missing field `path` at line 1 column 2"},
      {R"({"path":"a"})", "missing field `arg` at line 1 column 12"},
      {R"({"path":"a","arg":"b","path":"c"})", "duplicate field `path` at line 1 column 28"},
      {R"({"path":5,"arg":"b"})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {"null", "invalid type: null, expected struct StartParams at line 1 column 4"},
      {"[]", "invalid length 0, expected struct StartParams with 2 elements at line 1 column 2"},
      {R"(["a"])", "invalid length 1, expected struct StartParams with 2 elements at line 1 column 5"},
      {R"({"path":"a","arg":"b"} x)", "trailing characters at line 1 column 24"},
      {R"({"path":"a","arg":"b",})", "trailing comma at line 1 column 23"},
      {R"({"path":"a")", "EOF while parsing an object at line 1 column 11"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
  });
}

TEST(DecodeStartParams, RecordLevelFailures) {
  // Duplicates are reported after the whitespace following the repeated name: in the "path" row
  // the two spaces are consumed, so the column is 20 although no colon ever arrives.
  check_table({
      // The path is checked before the argument; a repeat fails before its value is read.
      {R"({"x":1})", "missing field `path` at line 1 column 7"},
      {R"({"arg":"b"})", "missing field `path` at line 1 column 11"},
      {R"({"arg":"b","arg" :5})", "duplicate field `arg` at line 1 column 17"},
      {R"({"path":"a","path"  )", "duplicate field `path` at line 1 column 20"},
      {R"([ "a" , "b" , "c" ])", "trailing characters at line 1 column 15"},
      {"[ ]", "invalid length 0, expected struct StartParams with 2 elements at line 1 column 3"},
      // Descriptions of the value found; arrays and objects are reported at their bracket.
      {R"({"path":true})", "invalid type: boolean `true`, expected a string at line 1 column 12"},
      {R"({"path":"a","arg":false})", "invalid type: boolean `false`, expected a string at line 1 column 23"},
      {R"({"path":null})", "invalid type: null, expected a string at line 1 column 12"},
      {R"({"path":-5})", "invalid type: integer `-5`, expected a string at line 1 column 10"},
      {R"({"path":1.5})", "invalid type: floating point `1.5`, expected a string at line 1 column 11"},
      {R"({"path":1.0})", "invalid type: floating point `1.0`, expected a string at line 1 column 11"},
      {R"({"path":100e0})", "invalid type: floating point `100.0`, expected a string at line 1 column 13"},
      {R"({"path":-0})", "invalid type: floating point `-0.0`, expected a string at line 1 column 10"},
      {R"({"path":1e-400})", "invalid type: floating point `0.0`, expected a string at line 1 column 14"},
      {R"({"path":1e300})", "invalid type: floating point `1e+300`, expected a string at line 1 column 13"},
      {R"({"path":0.1})", "invalid type: floating point `0.1`, expected a string at line 1 column 11"},
      {R"({"path":18446744073709551615})",
       "invalid type: integer `18446744073709551615`, expected a string at line 1 column 28"},
      {R"({"path":1000000000000000000000000000000})",
       "invalid type: floating point `1e+30`, expected a string at line 1 column 39"},
      {R"({"path":-9223372036854775808})",
       "invalid type: integer `-9223372036854775808`, expected a string at line 1 column 28"},
      {R"({"path":-9223372036854775809})",
       "invalid type: floating point `-9223372036854775808.0`, expected a string at line 1 column 28"},
      {R"({"path":[1]})", "invalid type: sequence, expected a string at line 1 column 8"},
      {R"(["a", {}])", "invalid type: map, expected a string at line 1 column 6"},
      {"5", "invalid type: integer `5`, expected struct StartParams at line 1 column 1"},
      {" true ", "invalid type: boolean `true`, expected struct StartParams at line 1 column 5"},
      {R"("a\"b\\c\u0001\n\t\u007f\u0085é")",
       "invalid type: string \"a\\\"b\\\\c\\u{1}\\n\\t\\u{7f}\\u{85}\xC3\xA9\", expected struct StartParams"
       " at line 1 column 33"},
  });
}

// Each syntax message in a situation that shows it, in the record itself and
// inside a skipped member where the situation can occur there.
TEST(DecodeStartParams, SyntaxMessages) {
  // Every message here is fixed in wording and position, both inside the record and inside a
  // skipped member where the situation can occur.
  check_table({
      {R"(["a")", "EOF while parsing a list at line 1 column 4"},
      {R"({"x":[1,[)", "EOF while parsing a list at line 1 column 9"},
      {R"(["a","b")", "EOF while parsing a list at line 1 column 8"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"x":{"y")", "EOF while parsing an object at line 1 column 9"},
      {R"({"path")", "EOF while parsing an object at line 1 column 7"},
      {R"({"path":"ab)", "EOF while parsing a string at line 1 column 11"},
      {R"({"x":"a\)", "EOF while parsing a string at line 1 column 8"},
      {R"({"path":"\u12)", "EOF while parsing a string at line 1 column 13"},
      {R"({"path":)", "EOF while parsing a value at line 1 column 8"},
      {R"({"path":"a",)", "EOF while parsing a value at line 1 column 12"},
      {R"(["a",)", "EOF while parsing a value at line 1 column 5"},
      {R"({"path":-)", "EOF while parsing a value at line 1 column 9"},
      {R"({"path":1.)", "EOF while parsing a value at line 1 column 10"},
      {R"({"x":tr)", "EOF while parsing a value at line 1 column 7"},
      {R"({"path" "a"})", "expected `:` at line 1 column 9"},
      {R"({"x":{"y" 1}})", "expected `:` at line 1 column 11"},
      {R"(["a" "b"])", "expected `,` or `]` at line 1 column 6"},
      {R"({"x":[1 2]})", "expected `,` or `]` at line 1 column 9"},
      {R"({"path":"a" "arg":"b"})", "expected `,` or `}` at line 1 column 13"},
      {R"({"x":{"y":1 "z":2}})", "expected `,` or `}` at line 1 column 13"},
      {R"({"path":nul})", "expected ident at line 1 column 12"},
      {R"({"x":fals})", "expected ident at line 1 column 10"},
      {"nulL", "expected ident at line 1 column 4"},
      {R"({"path":})", "expected value at line 1 column 9"},
      {R"({"x":[,]})", "expected value at line 1 column 7"},
      {R"([,"a"])", "expected value at line 1 column 2"},
      {"]", "expected value at line 1 column 1"},
      {R"({"path":"\x"})", "invalid escape at line 1 column 11"},
      {R"({"x":"\'"})", "invalid escape at line 1 column 8"},
      {R"({"path":01})", "invalid number at line 1 column 10"},
      {R"({"path":-x})", "invalid number at line 1 column 10"},
      {R"({"path":1.e5})", "invalid number at line 1 column 11"},
      {R"({"x":1e+})", "invalid number at line 1 column 9"},
      {R"({"x":-01})", "invalid number at line 1 column 8"},
      {"+1", "expected value at line 1 column 1"},
      {R"({"path":1e999})", "number out of range at line 1 column 13"},
      {"-1e400", "number out of range at line 1 column 6"},
      {R"({"x":[17976931348623159e292]})", "number out of range at line 1 column 27"},
      {R"({"path":"\udc00"})", "invalid unicode code point at line 1 column 15"},
      {"{\"path\":\"\xFF\"}", "invalid unicode code point at line 1 column 10"},
      {"{\"path\":\"\xC3(\"}", "invalid unicode code point at line 1 column 11"},
      {"{\"path\":\"\xC0\x80\"}", "invalid unicode code point at line 1 column 10"},
      {"{\"path\":\"\xED\xA0\x80\"}", "invalid unicode code point at line 1 column 11"},
      {"{\"path\":\"\xF4\x90\x80\x80\"}", "invalid unicode code point at line 1 column 11"},
      {"{\"x\":\"\x80\"}", "invalid unicode code point at line 1 column 7"},
      {"{\"\xE2\x82\":1}", "invalid unicode code point at line 1 column 5"},
      {"{\"path\":\"\xE2\x82", "EOF while parsing a string at line 1 column 11"},
      {"{\"path\":\"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
      {"{\"x\":[\"\n\"]}", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {R"({path:"a"})", "key must be a string at line 1 column 2"},
      {R"({"path":"a",,})", "key must be a string at line 1 column 13"},
      {R"({"x":{1:2}})", "key must be a string at line 1 column 7"},
      {R"({"path":"\ud800"})", "lone leading surrogate in hex escape at line 1 column 16"},
      {R"({"path":"\ud800\n"})", "lone leading surrogate in hex escape at line 1 column 17"},
      {R"({"path":"\ud800\u0041"})", "lone leading surrogate in hex escape at line 1 column 21"},
      {R"({"x":"\ud800\ud800"})", "lone leading surrogate in hex escape at line 1 column 18"},
      {R"(["a","b",])", "trailing comma at line 1 column 10"},
      {R"(["a",])", "trailing comma at line 1 column 6"},
      {R"({"x":[1,]})", "trailing comma at line 1 column 9"},
      {R"({"x":{"y":1,}})", "trailing comma at line 1 column 13"},
      {R"(["a","b" x])", "trailing characters at line 1 column 10"},
      {R"(["a","b",)", "trailing characters at line 1 column 9"},
      {R"(["a","b"]])", "trailing characters at line 1 column 10"},
      {R"({"path":"\u12"})", "unexpected end of hex escape at line 1 column 14"},
      {R"({"x":"\uD83D\uDE0G"})", "unexpected end of hex escape at line 1 column 18"},
  });
}

TEST(DecodeStartParams, PositionsCountLinesAndBytes) {
  check_table({
      {"{\n\"path\":\"a\"\n}", "missing field `arg` at line 3 column 1"},
      {"{\"path\":\n  5}", "invalid type: integer `5`, expected a string at line 2 column 3"},
      {"\n\n", "EOF while parsing a value at line 3 column 0"},
      // Columns count bytes, not characters.
      {"{\"path\":\"\xC3\xA9\xC3\xA9\" x", "expected `,` or `}` at line 1 column 16"},
  });
}

// A client chooses the nesting of ignored members; skipping a million levels
// must neither recurse nor fail.
TEST(DecodeStartParams, SkipsValuesNestedAMillionDeep) {
  constexpr std::size_t DEPTH = 1'000'000;
  // A million arrays are opened and closed inside the skipped member, and both fields follow it.
  std::string arrays = R"({"x":)" + std::string(DEPTH, '[') + std::string(DEPTH, ']') + R"(,"path":"a","arg":"b"})";
  EXPECT_EQ(outcome_of(arrays), "ok a|b");

  std::string objects = R"({"path":"a","x":)";
  for (std::size_t i = 0; i < DEPTH; ++i) objects += R"({"y":)";
  // Here path comes before the million-deep skipped member and arg after it, so both must be found
  // around the skipped member.
  objects += "null" + std::string(DEPTH, '}') + R"(,"arg":"b"})";
  EXPECT_EQ(outcome_of(objects), "ok a|b");

  const std::string unclosed = R"({"x":)" + std::string(DEPTH, '[');
  // Input that ends while still nested reports EOF at its last byte, so the column equals the
  // total length: 5 + 1000000 = 1000005.
  EXPECT_EQ(outcome_of(unclosed), "EOF while parsing a list at line 1 column " + std::to_string(unclosed.size()));

  std::string mismatched = R"({"x":)" + std::string(DEPTH, '[') + "}";
  // A brace closing an array is refused at that brace, which is the last byte of the input.
  EXPECT_EQ(outcome_of(mismatched), "expected value at line 1 column " + std::to_string(mismatched.size()));
}

TEST(DecodeStartParams, KeepsLongTextsWhole) {
  const std::string long_path(300'000, 'p');
  std::string escaped_arg;
  std::string expected_arg;
  // Each round is 9 input bytes that unescape to 4 output bytes, so the arg grows to 200000 bytes
  // from 450000.
  for (int i = 0; i < 50'000; ++i) {
    escaped_arg += R"(\"\u00e9x)";
    expected_arg += "\"\xC3\xA9x";
  }
  const auto decoded = decode_start_params(R"({"path":")" + long_path + R"(","arg":")" + escaped_arg + R"("})");
  ASSERT_TRUE(std::holds_alternative<StartParams>(decoded));
  EXPECT_EQ(std::get<StartParams>(decoded).path, long_path);
  EXPECT_EQ(std::get<StartParams>(decoded).arg, expected_arg);
}

TEST(IsJsonMediaType, AcceptsJsonWithParametersAndSuffixes) {
  // The type is matched case-insensitively and may carry parameters, a "+" suffix after json,
  // surrounding whitespace, or an empty parameter after ";".
  for (const std::string_view value : {
           "application/json",
           "Application/JSON",
           "application/json; charset=utf-8",
           "application/json+x",
           "application/json; charset=\"utf-8\"",
           "application/json;charset=utf-8;q=\"a\\\"b\"",
           // The parameter after ";" is optional in the HTTP grammar.
           "application/json;",
           "application/json ;\t",
           " application/json ",
       }) {
    EXPECT_TRUE(is_json_media_type(value)) << value;
  }
}

TEST(IsJsonMediaType, RejectsOtherTypesAndUnparsableValues) {
  // Other types, a suffix placed before json, bytes outside visible ASCII, a missing half, a space
  // inside the type, and unfinished or empty parameter values are all refused.
  for (const std::string_view value : {
           "text/json",
           "application/ld+json",
           "*/*",
           "text/plain",
           "application/json\x7f",
           "application/json\xC3\xA9",
           "application/json\r",
           "application/",
           "",
           "application",
           "/json",
           "application /json",
           "application/json; charset",
           "application/json; charset=",
           "application/json; charset=\"utf-8",
           "application/json x",
           "application/jsonx",
           "application/+json",
       }) {
    EXPECT_FALSE(is_json_media_type(value)) << value;
  }
}

}  // namespace
}  // namespace zorvent::hub
