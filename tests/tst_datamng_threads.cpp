// test-labels: threads
// The store shared between threads: the GUI thread reloads the node model
// while a refresher-like thread reads the model and publishes run-state, and
// a checker-like thread reads the run-state and the flags. Meant to run clean
// under ThreadSanitizer; every snapshot must be a whole model.

#include "model/DataMng.h"
#include "tests/support/TestHome.h"

#include <QtTest>

#include <atomic>
#include <thread>

using nodedeck::SApp;
using nodedeck::SProcess;

// Checks that DataMng hands out whole, consistent snapshots while three threads use one instance.
// The test thread keeps rewriting the process file and calling loadModel between setIdle(false)
// and setIdle(true), switching between the home's 8-process model and a 3-process one. A refresher
// thread reads model queries and publishes run-state with setRunApps, setRunProcs and
// setBaseMaster. A checker thread reads that run-state back and flips the base-database flag. Any
// read that mixes two models or two moments increments an atomic failure counter, and cleanup
// releases the instance after the slot.
class TestDataMngThreads : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { DataMng::release(); }
    void reloadWhileOthersRead();
};

namespace {

// Two exports of the process file: the demo's eight processes and three.
const QByteArray SmallProcessFile =
    "<?xml version=\"1.0\"?><SYS_MODEL_PROCESS_INFO>"
    "<R APP_ID=\"1\" PROC_NAME=\"rtdb_daemon\" DESCRIPTION=\"实时库服务\"/>"
    "<R APP_ID=\"2\" PROC_NAME=\"rtdb_daemon\" DESCRIPTION=\"实时库服务\"/>"
    "<R APP_ID=\"3\" PROC_NAME=\"rtdb_daemon\" DESCRIPTION=\"实时库服务\"/>"
    "</SYS_MODEL_PROCESS_INFO>";

} // namespace

void TestDataMngThreads::reloadWhileOthersRead()
{
    TestHome home;
    QVERIFY(home.isValid());
    home.enter();
    const QString processFile = QStringLiteral("data/sys_model_info/SYS_MODEL_PROCESS_INFO.xml");
    QFile demo(home.path(processFile));
    QVERIFY(demo.open(QIODevice::ReadOnly));
    // The home's own process file is kept in memory so that odd passes of the loop can restore it.
    const QByteArray demoProcessFile = demo.readAll();

    DataMng *data = DataMng::instance();
    // The home's model has 8 processes, one of the two sizes every reader accepts.
    QCOMPARE(data->getProcCount(), 8);
    const std::string host = data->getHostName().toStdString();

    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::atomic<int> refreshPasses{0};
    // Only the first failure is logged, so a race hit thousands of times yields one warning; the
    // count still holds the total.
    auto fail = [&failures](const char *what) {
        if (failures.fetch_add(1) == 0)
            qWarning("%s", what);
    };

    // Like the run-state refresher: model in, run-state out.
    std::thread refresher([&] {
        bool master = false;
        while (!done.load()) {
            std::vector<SApp> apps = data->getAllDeployedApps();
            std::vector<SProcess> procs = data->getModelProcs();
            // A list of any other size would be a half-loaded model.
            if (procs.size() != 8 && procs.size() != 3)
                fail("a process list that is neither model");
            const int count = data->getProcCount();
            if (count != 8 && count != 3)
                fail("a process count that is neither model");
            float total = 0;
            for (SProcess &proc : procs) {
                // Each process must belong to this host and carry the description that the model
                // currently holds for its application.
                if (proc.nodeName != host || proc.appDescription != data->getAppDescription(proc.appId))
                    fail("a process of another node or application");
                proc.description = data->getProcDescription(proc.appId, proc.procName);
                proc.isStartup = 1;
                // Every process gets 1.5, so the published total is 1.5 times the list size: 12.0
                // for 8 processes and 4.5 for 3. These sums are exact in float, which the checker
                // relies on.
                proc.memory = 1.5f;
                total += proc.memory;
            }
            for (SApp &app : apps) {
                if (data->getModelApp(app.appId).tagName != app.tagName || !data->isUsedNode(app.nodeName))
                    fail("a deployed application unknown to the model");
                app.isActive = 1;
            }
            // Node-level facts that both models must keep: a deploy entry for this host, domain 1,
            // and a host name.
            if (data->getDeployMap().value(QString::fromStdString(host)).isEmpty() || data->getLocalDomainId() != 1
                || data->getHostName().isEmpty())
                fail("this node lost from the model");
            // Apps and procs are published in separate calls; the checker demands consistency only
            // between a process list and its own total.
            data->setRunApps(apps);
            data->setRunProcs(procs, total);
            // Flips on every pass, so the flag changes constantly under the readers.
            data->setBaseMaster(master = !master);
            refreshPasses.fetch_add(1);
        }
    });

    // Like the periodic check and the pages: run-state and flags.
    std::thread checker([&] {
        bool loaded = false;
        while (!done.load()) {
            std::vector<SProcess> procs;
            // total starts at -1, so if getRunProcs left it untouched, even an empty list would
            // fail the sum check.
            float total = -1;
            data->getRunProcs(procs, total);
            float sum = 0;
            for (const SProcess &proc : procs)
                sum += proc.memory;
            // The comparison is exact because 1.5 adds without rounding. A list from one
            // setRunProcs with a total from another differs, for example 12.0 against 4.5.
            if (sum != total)
                fail("a process list and a total memory of different moments");
            for (const SApp &app : data->getRunApps())
                if (app.appId <= 0)
                    fail("a broken application record");
            // The checker writes a flag too, so the store takes writes from all three threads.
            data->setBaseDbLoaded(loaded = !loaded);
            data->isBaseMaster();
            data->isIdle();
        }
    });

    // At least 200 reloads and at least 50 refresher passes; the i > 100000 break ends the loop if
    // the refresher never reaches 50.
    for (int i = 0; i < 200 || refreshPasses.load() < 50; ++i) {
        // Even passes write the 3-process file and odd passes restore the original, so the first
        // reload (i = 0) already switches models.
        QVERIFY(home.writeFile(processFile, i % 2 ? demoProcessFile : SmallProcessFile));
        // Idle stays false for the length of each reload, so isIdle readers see it toggle.
        data->setIdle(false);
        data->loadModel();
        data->setIdle(true);
        std::vector<SProcess> procs;
        float total = 0;
        data->getRunProcs(procs, total);
        data->isBaseDbLoaded();
        if (i > 100000)
            break;
    }
    // Both threads are joined before the counters are read, so no thread still touches data or the
    // captured locals.
    done.store(true);
    refresher.join();
    checker.join();
    QCOMPARE(failures.load(), 0);
    QVERIFY(refreshPasses.load() >= 50);
}

QTEST_GUILESS_MAIN(TestDataMngThreads)
#include "tst_datamng_threads.moc"
