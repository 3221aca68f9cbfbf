/*
 * Turns the application object into a guard of one instance, with the role decided in the
 * constructor. The constructor creates or attaches to a shared block and waits under its lock
 * until the block is consistent. It clears a recorded primary that no longer runs, and then either
 * greets the primary and exits, registers as a numbered secondary, or starts as the primary. The
 * role is later read from whether the private object holds a server. sendToPrimary reuses the
 * secondary's single socket.
 */
#include "app/SingleApplication.h"

#include "app/InstanceBlock.h"
#include "app/SingleApplicationPrivate.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QSharedMemory>
#include <QThread>

#include <cstdlib>

namespace {

// How long a block may stay inconsistent before its last writer is taken to
// have died half-way through a change.
constexpr qint64 InconsistentLimitMs = 5000;

} // namespace

SingleApplication::SingleApplication(int &argc, char **argv, bool allowSecondary, Options options, int timeout)
    : QApplication(argc, argv)
    , d(new SingleApplicationPrivate(this))
{
    d->options = options;
    d->blockName = SingleApplicationPrivate::blockServerName(options);

    d->memory = new QSharedMemory(d->blockName);
    // Only the first process can create the block, and it initialises the block's contents under
    // the lock. Every later process attaches to the existing block instead.
    if (d->memory->create(InstanceBlock::Size)) {
        if (d->memory->lock()) {
            InstanceBlock::reset(d->memory->data());
            d->memory->unlock();
        }
    } else if (!d->memory->attach()) {
        // ::exit ends the process immediately, so d is deleted first to detach from the shared
        // memory.
        qCritical("SingleApplication: Unable to attach to shared memory block.");
        qCritical("%s", qPrintable(d->memory->errorString()));
        delete d;
        d = nullptr;
        ::exit(EXIT_FAILURE);
    }

    // Wait, under the block's lock, until the block is consistent; the lock
    // is held from here to the end of the role decision.
    QElapsedTimer time;
    time.start();
    for (;;) {
        if (!d->memory->lock()) {
            qCritical("SingleApplication: Unable to lock the shared memory block.");
            qCritical("%s", qPrintable(d->memory->errorString()));
            delete d;
            d = nullptr;
            ::exit(EXIT_FAILURE);
        }
        if (InstanceBlock::isConsistent(d->memory->constData()))
            break;
        // After 5000 ms of inconsistency the block is reset. The unlock and pause still follow,
        // and the next pass finds it consistent.
        if (time.elapsed() > InconsistentLimitMs) {
            qWarning("SingleApplication: Shared memory block has been in an inconsistent state from more "
                     "than 5s. Assuming primary instance failure.");
            InstanceBlock::reset(d->memory->data());
        }
        d->memory->unlock();
        // A short random pause, so that several starts do not retry in step.
        QRandomGenerator random(quint32(QDateTime::currentMSecsSinceEpoch() % 4294967295LL));
        // bounded(32768) yields 0..32767, so the pause is 8 + 0..10, that is 8 to 18 ms.
        QThread::msleep(8 + 10 * random.bounded(32768) / 32767);
    }

    InstanceBlock block = InstanceBlock::read(d->memory->constData());
    // This check happens under the lock, so two starts cannot both clear the same dead primary and
    // both become primary.
    if (block.primary && !SingleApplicationPrivate::primaryStillRuns(block.primaryPid, options)) {
        qWarning("SingleApplication: the recorded primary instance (process %lld) has gone; the block is reset.",
                 static_cast<long long>(block.primaryPid));
        block.primary = false;
        block.primaryPid = -1;
        block.write(d->memory->data());
    }

    if (block.primary) {
        if (!allowSecondary) {
            d->memory->unlock();
            // The lock is released before connecting, so other starts are not blocked during the
            // wait of up to timeout ms.
            d->connectToPrimary(timeout, SingleApplicationPrivate::FreshStart);
            delete d;
            d = nullptr;
            ::exit(EXIT_SUCCESS);
        }
        // The primary is instance 0, so the first secondary gets 1 and the next gets 2.
        block.secondaryCount += 1;
        block.write(d->memory->data());
        d->instanceNumber = block.secondaryCount;
        if (options.testFlag(NotifySecondary))
            d->connectToPrimary(timeout, SingleApplicationPrivate::SecondaryStart);
        d->memory->unlock();
        return;
    }

    // startPrimary records this process's pid while the lock is still held, so no other start can
    // claim the role in between.
    d->startPrimary();
    d->memory->unlock();
}

SingleApplication::~SingleApplication()
{
    delete d;
}

bool SingleApplication::isPrimaryInstance() const
{
    // Only startPrimary creates the server, so a secondary always has a null server here.
    return d->server != nullptr;
}

bool SingleApplication::isSecondaryInstance() const
{
    return d->server == nullptr;
}

quint32 SingleApplication::instanceNumber() const
{
    return d->instanceNumber;
}

qint64 SingleApplication::primaryProcessId() const
{
    // This reads the block's current record, which is -1 when the lock fails or no primary is
    // recorded.
    return d->primaryPid();
}

bool SingleApplication::sendToPrimary(const QByteArray &message, int timeout)
{
    if (isPrimaryInstance())
        return false;
    // connectToPrimary returns at once when already connected. The MessageOnly hello is therefore
    // sent only before the first message.
    d->connectToPrimary(timeout, SingleApplicationPrivate::MessageOnly);
    if (d->socket->state() != QLocalSocket::ConnectedState)
        return false;
    d->socket->write(message);
    // The result depends only on whether the bytes were written within timeout ms; the flush comes
    // afterwards.
    const bool written = d->socket->waitForBytesWritten(timeout);
    d->socket->flush();
    return written;
}
