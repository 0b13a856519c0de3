// A stand-in for a running Serato DJ: a sleeping child process started under
// the name "Serato DJ Pro", as the real application is, killed and reaped
// when the object goes.
#pragma once

#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::testkit {

struct FakeSeratoProcess {
    pid_t pid = ::fork();
    FakeSeratoProcess() {
        if (pid == 0) {
            char* argv[] = {const_cast<char*>("Serato DJ Pro"), const_cast<char*>("30"), nullptr};
            ::execv("/bin/sleep", argv);
            ::_exit(127);
        }
        ::usleep(100'000);  // time for the child to take its name
    }
    ~FakeSeratoProcess() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    FakeSeratoProcess(const FakeSeratoProcess&) = delete;
    FakeSeratoProcess& operator=(const FakeSeratoProcess&) = delete;
};

}  // namespace velmora::testkit
