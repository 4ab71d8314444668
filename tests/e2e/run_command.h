// Shell commands from the end-to-end tests and the benchmarks: output captured, words quoted.
#pragma once

#include <cstdio>
#include <string>

namespace zx::e2e {

// The command's standard output.
inline std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// `s` as one word of a POSIX shell command line.
inline std::string QuoteWord(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace zx::e2e
