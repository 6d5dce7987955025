#pragma once

// A kavrel-server (or any) executable run as a child process with its standard streams on pipes,
// for tests that drive the real program. The destructor kills a child that is still running.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::server::testing {

struct ProcessResult {
    int exitCode = -1; // 128 + the signal when a signal ended the process
    std::string out;
    std::string err;
};

class ServerProcess {
public:
    // Starts `binary` with the arguments. Throws std::runtime_error when the pipes cannot be made.
    ServerProcess(const std::string& binary, const std::vector<std::string>& arguments);
    ~ServerProcess();

    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    pid_t pid() const { return m_pid; }

    // Writes the text to standard input and closes it.
    void writeInput(const std::string& text);

    // One line of standard output, waiting up to the timeout; empty on timeout or end.
    std::string readLine(std::chrono::milliseconds timeout);

    void signal(int number);

    // Whether the process has ended within the timeout (it is left running when not).
    bool waitForExit(std::chrono::milliseconds timeout);

    // Closes standard input, reads both outputs to their end and waits for the exit.
    ProcessResult finish();

    // The resident set now (VmRSS) and its peak so far (VmHWM), from /proc; none once the
    // process has ended.
    std::optional<double> residentMegabytes() const;
    std::optional<double> peakResidentMegabytes() const;

private:
    std::optional<double> statusMegabytes(const std::string& field) const;

    pid_t m_pid = -1;
    std::optional<int> m_exitStatus; // as waitpid reported it, once the process has been reaped
    int m_input = -1;
    int m_output = -1;
    int m_error = -1;
    std::string m_buffered;
};

} // namespace kavrel::server::testing
