// pagelin-cli run from a shell by the recognition tests: its exit status and its output lines.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace pln::test_cli {

struct CliRun {
  int status = -1;
  std::vector<std::string> lines;
};

#ifdef PAGELIN_CLI
// `args` as a shell reads them; standard error joins the output.
inline CliRun run_cli(const std::string& args) {
  const std::string command = std::string(PAGELIN_CLI) + " " + args + " 2>&1";
  CliRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  std::string out;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  run.status = pclose(pipe);
  for (std::size_t start = 0; start < out.size();) {
    auto end = out.find('\n', start);
    run.lines.push_back(out.substr(start, end - start));
    start = end == std::string::npos ? out.size() : end + 1;
  }
  return run;
}
#endif

}  // namespace pln::test_cli
