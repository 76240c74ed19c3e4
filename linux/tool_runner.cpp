#include "tool_runner.h"

#include "system_error.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr size_t kMostOutput = 1024 * 1024;

int milliseconds_left(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads the pipe to its end; false when the time ran out first.
bool read_to_end(int from, std::string& output)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ToolRunner::kMostMilliseconds);
    char buffer[4096];
    for (;;) {
        pollfd ready{from, POLLIN, 0};
        const int waited = poll(&ready, 1, milliseconds_left(deadline));
        if (waited < 0 && errno == EINTR) {
            continue;
        }
        if (waited <= 0) {
            return false;
        }
        const ssize_t count = read(from, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return true;
        }
        if (output.size() < kMostOutput) {
            output.append(buffer, static_cast<size_t>(count));
        }
    }
}

}  // namespace

bool SpawnedTool::run(const std::string& program, const std::vector<std::string>& arguments, std::string& output,
                      std::string& why)
{
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
        why = system_error_text(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    if (spawned != 0) {
        close(pipe_ends[0]);
        why = system_error_text(spawned);
        return false;
    }
    output.clear();
    const bool ended = read_to_end(pipe_ends[0], output);
    close(pipe_ends[0]);
    if (!ended) {
        kill(child, SIGKILL);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!ended) {
        why = "no answer in " + std::to_string(kMostMilliseconds / 1000) + " s";
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        why = WIFEXITED(status) ? (WEXITSTATUS(status) == 127 ? "not found" : "exit status " + std::to_string(WEXITSTATUS(status)))
                                : "ended by a signal";
        return false;
    }
    return true;
}
