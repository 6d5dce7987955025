/*
 * Runs an executable as a child process with a pipe on each standard stream, so that a caller can
 * feed it, read it, signal it and collect its exit. Output that readLine has taken from the pipe
 * but not yet returned waits in m_buffered, and finish puts it ahead of the rest. m_exitStatus is
 * set once the child has been reaped; from then on the pid may belong to another process, so the
 * methods that signal, wait or read /proc check it first.
 */
#include "server/testing/server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <limits>
#include <stdexcept>
#include <thread>

namespace kavrel::server::testing {

namespace {

std::string readAll(int descriptor) {
    std::string text;
    char buffer[4096];
    while (true) {
        const auto count = ::read(descriptor, buffer, sizeof buffer);
        if (count <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

} // namespace

ServerProcess::ServerProcess(const std::string& binary, const std::vector<std::string>& arguments) {
    int input[2];
    int output[2];
    int error[2];
    // The child must not keep these ends across execv: holding the write end of its own input, it
    // would never see that input end. The copies dup2 makes do not carry the flag and stay open.
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(error, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<std::string> all{binary};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    m_pid = ::fork();
    // In the child, execv returns only on failure; finish then reports exit code 127.
    if (m_pid == 0) {
        ::dup2(input[0], 0);
        ::dup2(output[1], 1);
        ::dup2(error[1], 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    ::close(error[1]);
    m_input = input[1];
    m_output = output[0];
    m_error = error[0];
}

ServerProcess::~ServerProcess() {
    if (m_pid > 0 && !m_exitStatus) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    for (const int descriptor : {m_input, m_output, m_error})
        if (descriptor >= 0)
            ::close(descriptor);
}

void ServerProcess::writeInput(const std::string& text) {
    if (!text.empty() && ::write(m_input, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("cannot write to the child");
    ::close(m_input);
    // Marks the pipe as closed, so that finish and the destructor do not close the same number
    // again.
    m_input = -1;
}

std::string ServerProcess::readLine(std::chrono::milliseconds timeout) {
    // One deadline serves the whole line: with a timeout of 1000 ms, a piece without a newline
    // after 400 ms leaves 600 ms for the rest.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (m_buffered.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd descriptor{m_output, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0)
            return {};
        char buffer[256];
        const auto count = ::read(m_output, buffer, sizeof buffer);
        if (count <= 0)
            return {};
        m_buffered.append(buffer, static_cast<std::size_t>(count));
    }
    const auto newline = m_buffered.find('\n');
    auto line = m_buffered.substr(0, newline);
    m_buffered.erase(0, newline + 1);
    return line;
}

void ServerProcess::signal(int number) {
    if (m_pid > 0 && !m_exitStatus)
        ::kill(m_pid, number);
}

bool ServerProcess::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_exitStatus) {
        int status = 0;
        // WNOHANG gives 0 while the child runs. This test precedes the deadline check, so a zero
        // timeout still looks once.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_exitStatus = status;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

ProcessResult ServerProcess::finish() {
    if (m_input >= 0) {
        ::close(m_input);
        m_input = -1;
    }
    ProcessResult result;
    result.out = m_buffered + readAll(m_output);
    m_buffered.clear();
    result.err = readAll(m_error);
    if (!m_exitStatus) {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_exitStatus = status;
    }
    const int status = *m_exitStatus;
    // A child killed by SIGKILL, signal 9, gives 128 + 9 = 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::optional<double> ServerProcess::residentMegabytes() const {
    return statusMegabytes("VmRSS:");
}

std::optional<double> ServerProcess::peakResidentMegabytes() const {
    return statusMegabytes("VmHWM:");
}

std::optional<double> ServerProcess::statusMegabytes(const std::string& field) const {
    if (m_pid <= 0 || m_exitStatus)
        return std::nullopt;
    std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
    std::string name;
    while (status >> name) {
        if (name == field) {
            double kilobytes = 0;
            if (status >> kilobytes)
                return kilobytes / 1024;
            return std::nullopt;
        }
        // Drops the rest of the line, so that the next word read is the next line's label.
        status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return std::nullopt;
}

} // namespace kavrel::server::testing
