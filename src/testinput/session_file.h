// A recorded session on disk: one input record (its JSON) a line, in the order the recorder raised
// them, so a replay reads back exactly the lines the capture listener handed out.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace harbor::testinput {

// Reads the records of a session file; blank lines are passed over. False with `error` set when
// the file cannot be read, holds no record, or a line is not one record (the error names the line).
bool ReadSessionFile(const std::string& path, std::vector<std::string>& records, std::string& error);

// Writes records as they come, each line flushed, so a session cut short keeps every record
// written before. Main thread only.
class SessionFileWriter {
 public:
  SessionFileWriter() = default;
  ~SessionFileWriter();
  SessionFileWriter(const SessionFileWriter&) = delete;
  SessionFileWriter& operator=(const SessionFileWriter&) = delete;

  // Creates or empties the file. False with `error` set when it cannot be written.
  bool Open(const std::string& path, std::string& error);
  // Appends one record; a failed write is logged once and the session goes on.
  void Write(const std::string& record);
  // Closes the file; false when a write or the close failed.
  bool Close();
  int written() const { return m_written; }

 private:
  std::FILE* m_file = nullptr;
  std::string m_path;
  int m_written = 0;
  bool m_failed = false;
};

}  // namespace harbor::testinput
