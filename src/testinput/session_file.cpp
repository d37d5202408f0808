/*
 * Reads a recorded session back as lines of JSON and writes one record by record. Reading parses
 * each line only to check it and keeps the text itself; writing opens, appends and closes one
 * file, remembering whether a write failed.
 */
#include "testinput/session_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "engine/log.h"
#include "testinput/br_input_event.h"

namespace harbor::testinput {

bool ReadSessionFile(const std::string& path, std::vector<std::string>& records, std::string& error) {
  records.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "Failed to read the session '" + path + "': " + std::strerror(errno) + ".";
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // The file is opened in binary mode, so a "\r\n" ending leaves its '\r' in the line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Skipped lines still count, so the number in an error matches the one an editor shows.
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    std::string why;
    if (!BRInputEvent::FromJson(line, &why)) {
      error = "Failed to read the session '" + path + "': line " + std::to_string(number) + " is not an input record (" +
              why + ").";
      return false;
    }
    records.push_back(line);
  }
  // getline stops at the end of the file and on a read error alike; only bad() tells them apart.
  if (in.bad()) {
    error = "Failed to read the session '" + path + "': " + std::strerror(errno) + ".";
    return false;
  }
  if (records.empty()) {
    error = "Failed to read the session '" + path + "': it holds no input record.";
    return false;
  }
  return true;
}

SessionFileWriter::~SessionFileWriter() { Close(); }

bool SessionFileWriter::Open(const std::string& path, std::string& error) {
  Close();
  m_file = std::fopen(path.c_str(), "wb");
  if (!m_file) {
    error = "Failed to write the session '" + path + "': " + std::strerror(errno) + ".";
    return false;
  }
  m_path = path;
  m_written = 0;
  m_failed = false;
  return true;
}

void SessionFileWriter::Write(const std::string& record) {
  if (!m_file) return;
  const bool ok = std::fwrite(record.data(), 1, record.size(), m_file) == record.size() &&
                  std::fputc('\n', m_file) != EOF && std::fflush(m_file) == 0;
  if (ok) {
    ++m_written;
  } else if (!m_failed) {
    // Stays set until the next Open, which silences further errors and makes Close report the
    // failure.
    m_failed = true;
    engine::Log::Error("[BRInputManager] Failed to write the session '" + m_path + "': " + std::strerror(errno) + ".");
  }
}

bool SessionFileWriter::Close() {
  if (!m_file) return !m_failed;
  const bool closed = std::fclose(m_file) == 0;
  m_file = nullptr;
  return closed && !m_failed;
}

}  // namespace harbor::testinput
