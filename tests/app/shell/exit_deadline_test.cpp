#include "app/shell/exit_deadline.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace velvane::app {
namespace {

// Runs body in a child process and returns its wait status.
template <class Body>
int inChild(Body body) {
    const pid_t child = ::fork();
    if (child == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

// An end that hangs: the armed deadline ends the process with its status, whatever the
// process is doing.
TEST(ExitDeadline, EndsAProcessWhoseEndHangs) {
    const int status = inChild([] {
        ExitDeadline deadline(std::chrono::milliseconds(50), 70);
        deadline.arm("a test");
        for (;;) ::pause();
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 70);
}

// An end that finishes: destroying the deadline disarms it; unarmed, it never fires.
TEST(ExitDeadline, AnEndThatFinishesIsLeftAlone) {
    const int armed = inChild([] {
        ExitDeadline deadline(std::chrono::milliseconds(200), 70);
        deadline.arm("a test");
        deadline.arm("a second road");  // the first clock holds
        EXPECT_TRUE(deadline.armed());
    });
    ASSERT_TRUE(WIFEXITED(armed));
    EXPECT_EQ(WEXITSTATUS(armed), 0);
    const int unarmed = inChild([] {
        ExitDeadline deadline(std::chrono::milliseconds(1), 70);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(deadline.armed());
    });
    ASSERT_TRUE(WIFEXITED(unarmed));
    EXPECT_EQ(WEXITSTATUS(unarmed), 0);
}

}  // namespace
}  // namespace velvane::app
