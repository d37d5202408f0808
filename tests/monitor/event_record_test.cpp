#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include "monitor/event_record.h"

namespace harbor::monitor {
namespace {

TEST(EventRecord, Writer_JoinsQuotedEntriesWithCommaAndBlankAndEscapes) {
  RecordWriter record;
  record.Add("event", "cserror");
  record.AddWritten("");
  record.Add("msg", "a\\b \"q\"\n\r\t\f\x01 é");
  const std::string text = std::move(record).Finish();
  EXPECT_EQ(text, R"({"event":"cserror", "msg":"a\\b \"q\"\n\r\t\f\u0001 é"})");
  rapidjson::Document doc;
  doc.Parse(text.c_str());
  ASSERT_TRUE(doc.IsObject());
  EXPECT_STREQ(doc["msg"].GetString(), "a\\b \"q\"\n\r\t\f\x01 é");
}

TEST(EventRecord, StoredForm_RoundTripsAndRefusesOtherShapes) {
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

TEST(EventRecord, Body_HoldsTheRecordsTimeAndTokenWithoutBlanks) {
  EXPECT_EQ(BuildRequestBody(ReqData{5, {R"({"a":"1"})", R"({"b":"2"})"}}, 1700000000, "tok"),
            R"({"data":[{"a":"1"},{"b":"2"}],"c_time":1700000000,"token":"tok"})");
  EXPECT_EQ(BuildRequestBody(ReqData{5, {}}, 1, "tok"), "");
}

}  // namespace
}  // namespace harbor::monitor
