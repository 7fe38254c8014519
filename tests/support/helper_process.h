// A helper test of the running test program started in a child process: the
// child runs only the (disabled) tests the filter names, with KORV_HELPER_NAME
// set to `name`, and its standard output comes back through a pipe.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace korv_test {

// The child's pid (-1 when it could not start); its output's read end in out_fd.
inline pid_t spawn_helper(const std::string& filter, const std::string& name, int* out_fd)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string f = "--gtest_filter=" + filter;
    std::string env = "KORV_HELPER_NAME=" + name;
    std::vector<char*> argv{const_cast<char*>("/proc/self/exe"), f.data(),
                            const_cast<char*>("--gtest_also_run_disabled_tests"), nullptr};
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        envp.push_back(*e);
    envp.push_back(env.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    *out_fd = fds[0];
    return pid;
}

// Reads until the output holds `line`; false when it ended first.
inline bool wait_for_line(int fd, const char* line)
{
    std::string got;
    char c;
    while (read(fd, &c, 1) == 1) {
        got += c;
        if (got.find(line) != std::string::npos)
            return true;
    }
    return false;
}

// Everything the child writes, up to its end; its wait status in *status.
inline std::string read_until_exit(pid_t pid, int fd, int* status)
{
    std::string got;
    char c;
    while (read(fd, &c, 1) == 1)
        got += c;
    close(fd);
    *status = 0;
    waitpid(pid, status, 0);
    return got;
}

}  // namespace korv_test
