// What the crontab line starts in the test that lets cron fire a task: "-RUNTASK <id>" runs the
// task as the program does; any other command line (the task's own) is written to the file that
// follows "-RECORD", each argument on a line of its own and then the account, and ends with 3.
#include "lib/core/Kiv.Resources.h"
#include "scheduler/Kiv.Scheduler.h"

#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  kiv::SetApplicationTitle("Vastmere");
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() >= 2 && arguments[0] == "-RUNTASK")
    return kiv::TTaskRunner::Run(arguments[1], arguments.size() >= 3 && arguments[2] == "-NOW");
  for (size_t i = 0; i + 1 < arguments.size(); ++i)
    if (arguments[i] == "-RECORD") {
      std::ofstream record(arguments[i + 1]);
      for (const std::string& argument : arguments) record << '<' << argument << ">\n";
      const passwd* account = ::getpwuid(::getuid());
      record << "account=" << (account ? account->pw_name : "?") << "\n";
    }
  return 3;
}
