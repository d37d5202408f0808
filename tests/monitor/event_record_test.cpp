/*
 * Pins the exact text the record, storage and request-body helpers produce, and what they read
 * back from it. Records are written as JSON object strings, grouped with a message id in a
 * ReqData, saved singly or as a queue, and joined into one request body. Expected texts are
 * compared byte for byte, so a changed blank or key order fails here even where the JSON would
 * mean the same. Where escaping or encoding matters, the output is also parsed with RapidJSON.
 */
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include "monitor/event_record.h"

namespace harbor::monitor {
namespace {

TEST(EventRecord, Writer_JoinsQuotedEntriesWithCommaAndBlankAndEscapes) {
  RecordWriter record;
  record.Add("event", "cserror");
  // An empty prewritten entry has to add nothing, not even a separator; otherwise the expected
  // text would show two commas between event and msg.
  record.AddWritten("");
  record.Add("msg", "a\\b \"q\"\n\r\t\f\x01 é");
  const std::string text = std::move(record).Finish();
  EXPECT_EQ(text, R"({"event":"cserror", "msg":"a\\b \"q\"\n\r\t\f\u0001 é"})");
  rapidjson::Document doc;
  doc.Parse(text.c_str());
  ASSERT_TRUE(doc.IsObject());
  EXPECT_STREQ(doc["msg"].GetString(), "a\\b \"q\"\n\r\t\f\x01 é");
}

// Every ASCII byte, as the JSON writer escapes it, and read back as it was.
TEST(EventRecord, Writer_EscapesEveryAsciiByteAsTheJsonWriterDoes) {
  // Starts at 1 because NUL has its own case below, built with an explicit length of 3 since a
  // plain literal would end at the NUL.
  std::string every;
  for (int c = 1; c < 0x80; ++c) every.push_back(static_cast<char>(c));
  // An empty second value means that only the round trip is checked.
  const std::pair<std::string, std::string> cases[] = {
      {"\x0b\x1f\x7f", R"(\u000B\u001F)" "\x7f"},
      {"\b\f\n\r\t", R"(\b\f\n\r\t)"},
      {"say \"hi\" \\ bye", R"(say \"hi\" \\ bye)"},
      {std::string("a\0b", 3), R"(a\u0000b)"},
      {every, ""},
  };
  for (const auto& [input, escaped] : cases) {
    RecordWriter record;
    record.Add("msg", input);
    const std::string text = std::move(record).Finish();
    if (!escaped.empty()) {
      EXPECT_EQ(text, "{\"msg\":\"" + escaped + "\"}");
    }
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseValidateEncodingFlag>(text.c_str());
    ASSERT_FALSE(doc.HasParseError()) << text;
    // The length is passed along because "a\0b" read as a C string would come back as just "a".
    EXPECT_EQ(std::string(doc["msg"].GetString(), doc["msg"].GetStringLength()), input);
  }
}

TEST(EventRecord, StoredForm_RoundTripsAndRefusesOtherShapes) {
  // The id is 2^64 - 1, the largest unsigned 64-bit value, so a detour through a signed or
  // floating type would show.
  const ReqData data{18446744073709551615ull, {R"({"msg":"x"})", "{}"}};
  const std::string stored = ToStoredForm(data);
  EXPECT_EQ(stored, R"({"messageId":18446744073709551615,"messageList":["{\"msg\":\"x\"}","{}"]})");
  const auto back = FromStoredForm(stored);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->messageId, data.messageId);
  EXPECT_EQ(back->messageList, data.messageList);
  for (const char* bad : {"", "[]", R"({"messageId":-1,"messageList":[]})", R"({"messageId":1})",
                          R"({"messageId":1,"messageList":[3]})", "{broken"})
    EXPECT_FALSE(FromStoredForm(bad)) << bad;
}

// Each malformed sequence becomes one U+FFFD, the tree's one rule for malformed UTF-8.
TEST(EventRecord, BytesThatAreNotUtf8_BecomeReplacementCharactersInValidJson) {
  const std::string R = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"\xff", R},
      {"\xff\xfe", R + R},                      // two bytes that cannot start a sequence
      {"\xc0\xaf", R},                          // overlong
      {"\xe2\x82", R},                          // cut short
      {"\xed\xa0\x80", R},                      // a surrogate
      {"\xf4\x90\x80\x80", R},                  // above U+10FFFF
      {"\xf0\x9f\x98" "A", R + "A"},
      {"a\x80" "b", "a" + R + "b"},
      {"\xe2\x82\xac \xf0\x9f\x98\x80 \xc3\xa9", "\xe2\x82\xac \xf0\x9f\x98\x80 \xc3\xa9"},  // well formed
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(ToValidUtf8(input), expected);
    RecordWriter record;
    // The brackets prove that a sequence cut short does not swallow the character after it.
    record.Add("msg", "<" + input + ">");
    const std::string text = std::move(record).Finish();
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseValidateEncodingFlag>(text.c_str());
    ASSERT_FALSE(doc.HasParseError()) << text;
    EXPECT_EQ(std::string(doc["msg"].GetString()), "<" + expected + ">");
  }
}

TEST(EventRecord, StoredQueue_RoundTripsAndReadsTheSingleBatchOfEarlierVersions) {
  const std::vector<ReqData> queue{{7, {R"({"msg":"sent"})"}}, {0, {R"({"msg":"new"})", "{}"}}};
  const std::string stored = ToStoredQueue(queue);
  EXPECT_EQ(stored, R"([{"messageId":7,"messageList":["{\"msg\":\"sent\"}"]},{"messageId":0,"messageList":["{\"msg\":\"new\"}","{}"]}])");
  const auto back = FromStoredQueue(stored);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[0].messageId, 7u);
  EXPECT_EQ((*back)[1].messageList, queue[1].messageList);
  // An empty queue becomes an empty text, which FromStoredQueue refuses below, so this one case
  // does not round trip.
  EXPECT_EQ(ToStoredQueue({}), "");
  // A bare object, not wrapped in an array, is read as a queue of one.
  const auto earlier = FromStoredQueue(R"({"messageId":41,"messageList":["{}"]})");
  ASSERT_TRUE(earlier);
  ASSERT_EQ(earlier->size(), 1u);
  EXPECT_EQ((*earlier)[0].messageId, 41u);
  for (const char* bad : {"", "{broken", "[1]", R"([{"messageId":1}])", "3"}) EXPECT_FALSE(FromStoredQueue(bad)) << bad;
}

TEST(EventRecord, Body_HoldsTheRecordsTimeAndTokenWithoutBlanks) {
  EXPECT_EQ(BuildRequestBody(ReqData{5, {R"({"a":"1"})", R"({"b":"2"})"}}, 1700000000, "tok"),
            R"({"data":[{"a":"1"},{"b":"2"}],"c_time":1700000000,"token":"tok"})");
  // Without records there is no body at all, rather than one with an empty data array.
  EXPECT_EQ(BuildRequestBody(ReqData{5, {}}, 1, "tok"), "");
}

}  // namespace
}  // namespace harbor::monitor
