#pragma once

#include <QProcess>
#include <QStringList>

#include <functional>

// Child processes for tests: the test program starts itself again in a role.
// A test program that uses them begins main() with TestChild::runIfChild
// (TESTCHILD_MAIN does that and then runs the test object like QTEST_MAIN).
//
// Built-in roles (arguments after the role name):
//   idle            waits until its standard input closes
//   busy            spins on one processor until killed
//   memory MB       allocates and touches MB mebibytes, then waits like idle
// Every role writes "ready\n" on its standard output once it is set up.
namespace TestChild {

constexpr const char *RoleArgument = "--test-child";

// A role of its own: gets the arguments after the role name, prints
// "ready\n" when set up and returns the exit code.
void addRole(const QString &name, std::function<int(const QStringList &)> role);

// Runs the child role named on the command line and returns its exit code,
// or -1 when this process is not a child.
int runIfChild(int argc, char **argv);

// Starts this program in the role and waits up to timeoutMs for "ready".
bool start(QProcess &process, const QStringList &roleAndArguments, int timeoutMs = 10000);

// Waits until standard input closes (the parent closed it or died).
void waitForInputEnd();

// Closes the child's input, kills it if it is still there and reaps it.
void stop(QProcess &process);

} // namespace TestChild

#define TESTCHILD_MAIN(TestObject)                                                                 \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        const int childResult = TestChild::runIfChild(argc, argv);                                 \
        if (childResult >= 0)                                                                      \
            return childResult;                                                                    \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
