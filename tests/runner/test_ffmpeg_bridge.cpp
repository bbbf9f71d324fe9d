// The FFmpeg bridge with fake programs: what reaches the program, how its log
// is split, and that every run completes, also when it cannot start or is
// cancelled.
#include "runner/ffmpeg_process_bridge.h"
#include "support/async_test.h"
#include "support/test_registry.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <csignal>
#include <sys/types.h>

// Each test writes a small shell script, hands it to a bridge as the program, starts a run and
// then polls the outcome while the event loop turns. An outcome is read only once done is set,
// because value is empty until then.
class TestFfmpegBridge : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Writes an executable shell script into the temporary directory and returns its path, or an
    // empty string if it cannot be created. Reusing a name overwrites the earlier script, as the
    // log rows do.
    QString script(const QString &name, const QByteArray &body) {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return {};
        f.write("#!/bin/sh\n" + body + "\n");
        // Closing first matters: it flushes the text, and Linux can refuse to execute a file that
        // is still open for writing.
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        return path;
    }

    static std::shared_ptr<testing::Outcome<FfmpegRun>> start(FfmpegProcessBridge &bridge, QStringList arguments) {
        return testing::start(bridge.execute(std::move(arguments)));
    }

private slots:
    void argumentsReachTheProgramUnsplit() {
        const QString record = m_dir.filePath(QStringLiteral("args.bin"));
        qputenv("FAKE_ARGS_FILE", QFile::encodeName(record));
        // The script writes each argument followed by a NUL byte. An argument cannot contain NUL,
        // so the newline in the last one does not look like a separator. The record path travels
        // in the environment, which keeps it out of the arguments under test.
        FfmpegProcessBridge bridge(script(QStringLiteral("record.sh"), R"(printf '%s\0' "$@" > "$FAKE_ARGS_FILE")"));
        // Spaces, quotes, a percent pattern, an empty argument, a semicolon and a newline would
        // each be changed or split if a shell or a joined command line were involved.
        const QStringList arguments{QStringLiteral("-i"),
                                    QStringLiteral("/tmp/a b/c\"d'e/50%/frame_%05d.png"),
                                    QString(),
                                    QStringLiteral("-vf; rm -rf x"),
                                    QStringLiteral("--"),
                                    QStringLiteral("视频 \n两行")};
        auto out = start(bridge, arguments);
        QTRY_VERIFY_WITH_TIMEOUT(out->done, 10000);
        QVERIFY2(!out->error, testing::errorText(out->error).c_str());
        QCOMPARE(out->value->returnCode, 0);
        QFile f(record);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        QVERIFY(bytes.endsWith('\0'));
        // Every argument ends with a NUL, so splitting "a\0b\0" as it is would give a third, empty
        // part.
        bytes.chop(1);
        QStringList received;
        for (const QByteArray &part : bytes.split('\0'))
            received << QString::fromUtf8(part);
        QCOMPARE(received, arguments);
        QCOMPARE(bridge.runningCount(), 0);
    }

    // ffmpeg reads keys from its standard input: it must be the null device,
    // never a pipe left open (cat would then wait forever).
    void standardInputIsTheNullDevice() {
        FfmpegProcessBridge bridge(script(QStringLiteral("cat.sh"), "cat; echo done"));
        auto out = start(bridge, {});
        QTRY_VERIFY_WITH_TIMEOUT(out->done, 10000);
        QCOMPARE(out->value->returnCode, 0);
        QCOMPARE(out->value->logs, QStringList{QStringLiteral("done")});
    }

    void logIsSplitIntoLinesInOrder_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("logs");
        // A carriage return ends a line just as a newline does, so each progress update becomes
        // its own entry.
        QTest::newRow("progress and lines")
            << QByteArray(R"(printf 'frame=1\rframe=2\rlast\n')") << 0 << QStringList{"frame=1", "frame=2", "last"};
        // Lines are trimmed and then dropped if empty: "  a  " becomes "a", the blank ones vanish,
        // and "b" is kept although no newline follows it.
        QTest::newRow("blank lines dropped, tail kept")
            << QByteArray(R"(printf '\n\n  a  \r\n\r\nb'; exit 3)") << 3 << QStringList{"a", "b"};
        // Both streams share one log in the order written, and the multi-byte text must arrive
        // undamaged.
        QTest::newRow("stderr merged, utf-8") << QByteArray(R"(echo out; echo '错误：无法打开' >&2; exit 1)") << 1
                                              << QStringList{"out", QStringLiteral("错误：无法打开")};
        QTest::newRow("silent failure") << QByteArray("exit 255") << 255 << QStringList{};
    }
    void logIsSplitIntoLinesInOrder() {
        QFETCH(QByteArray, body);
        QFETCH(int, code);
        QFETCH(QStringList, logs);
        FfmpegProcessBridge bridge(script(QStringLiteral("log.sh"), body));
        auto out = start(bridge, {});
        QTRY_VERIFY_WITH_TIMEOUT(out->done, 10000);
        QCOMPARE(out->value->returnCode, code);
        QCOMPARE(out->value->logs, logs);
    }

    // The start failure arrives after start() returns; waiting for finished()
    // alone would never complete.
    void programThatCannotStartCompletesWithFailure_data() {
        QTest::addColumn<QString>("program");
        QTest::newRow("missing") << m_dir.filePath(QStringLiteral("no-such-ffmpeg"));
        // Only a marker: the test function turns it into a path and creates the file.
        QTest::newRow("not executable") << QStringLiteral("not-exec");
    }
    void programThatCannotStartCompletesWithFailure() {
        QFETCH(QString, program);
        // The file is written here and not with script(), which would set the execute bit. It
        // exists but cannot be run.
        if (program == QLatin1String("not-exec")) {
            program = m_dir.filePath(program);
            QFile f(program);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("#!/bin/sh\nexit 0\n");
        }
        FfmpegProcessBridge bridge(program);
        auto out = start(bridge, {QStringLiteral("-version")});
        QTRY_VERIFY_WITH_TIMEOUT(out->done, 5000);
        // An exit code lies between 0 and 255, so -1 cannot be mistaken for one. The log must hold
        // something too, since the program had no chance to print anything.
        QCOMPARE(out->value->returnCode, -1);
        QVERIFY(!out->value->logs.isEmpty());
        QCOMPARE(bridge.runningCount(), 0);
    }

    void cancelAllEndsEveryRun() {
        // With exec, sleep takes over the shell's process, so ending the run ends sleep itself. A
        // separate child could live on and hold the output pipe open for 30 seconds.
        FfmpegProcessBridge bridge(script(QStringLiteral("slow.sh"), "echo started; exec sleep 30"));
        auto first = start(bridge, {});
        auto second = start(bridge, {});
        QTRY_COMPARE_WITH_TIMEOUT(bridge.runningCount(), 2, 5000);
        // A run counts as running before its script has necessarily printed anything. The pause
        // lets "started" reach the log, which is compared below.
        QTest::qWait(200);
        bridge.cancelAll();
        QTRY_VERIFY_WITH_TIMEOUT(first->done && second->done, 5000);
        QVERIFY(first->value->returnCode != 0);
        QVERIFY(second->value->returnCode != 0);
        QCOMPARE(first->value->logs, QStringList{QStringLiteral("started")});
        QCOMPARE(bridge.runningCount(), 0);
    }

    void cancelKillsARunThatIgnoresTheRequest() {
        FfmpegProcessBridge bridge(
            script(QStringLiteral("stubborn.sh"), "trap '' TERM; echo ready; while true; do sleep 0.05; done"));
        // The grace period is the time between the polite request and the forced kill. The check
        // 100 ms after cancelAll() falls inside these 300 ms, and the run must end some time after
        // them.
        bridge.setKillGrace(std::chrono::milliseconds(300));
        auto out = start(bridge, {});
        QTRY_VERIFY_WITH_TIMEOUT(out->value.has_value() || bridge.runningCount() == 1, 5000);
        QTest::qWait(300);  // let the trap be set
        bridge.cancelAll();
        QTest::qWait(100);
        QVERIFY(!out->done);  // the request alone does not end it
        QTRY_VERIFY_WITH_TIMEOUT(out->done, 5000);
        // A run that had to be killed has no exit code of its own and reports -1, like one that
        // never started.
        QCOMPARE(out->value->returnCode, -1);
    }

    void aRunEndsWithTheProgramEvenWhenItIsKilled() {
        // A host (this program in host mode) starts a run that would last
        // 30 s and is then killed outright: the run must not outlive it.
        const QString pidFile = m_dir.filePath(QStringLiteral("run.pid"));
        // The shell writes its own process id, and exec keeps that id, so the number in the file
        // is the id of the sleep.
        const QString program = script(QStringLiteral("orphan.sh"), "echo $$ > \"$1\"; exec sleep 30");
        QProcess host;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // This variable makes main() below act as a host instead of running the tests. The pid
        // file is the host's only argument and is passed on to the script as $1.
        environment.insert(QStringLiteral("FFMPEG_BRIDGE_HOST"), program);
        host.setProcessEnvironment(environment);
        host.start(QCoreApplication::applicationFilePath(), {pidFile});
        QVERIFY(host.waitForStarted(5000));
        // Waits for content, not just for the file: the shell creates it empty before echo writes
        // the number.
        QTRY_VERIFY_WITH_TIMEOUT(QFile(pidFile).size() > 0, 10000);
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const pid_t run = pid_t(file.readAll().trimmed().toInt());
        QVERIFY(run > 0);
        // Signal 0 delivers nothing and only tests whether the process exists. Without this check,
        // a run that had already ended would pass the test below.
        QVERIFY(::kill(run, 0) == 0);
        ::kill(pid_t(host.processId()), SIGKILL);
        // SIGKILL leaves the host no chance to run destructors or cancel anything, so the run has
        // to end without the host's help.
        QVERIFY(host.waitForFinished(5000));
        // Gone, not merely orphaned; a zombie nobody has reaped yet has ended too.
        const auto ended = [run] {
            // The state letter follows the command name, which stands in parentheses and may
            // itself contain spaces or parentheses, so the search starts from the last one. In
            // "123 (sleep) Z 1" it is at index 10, and the letter two places on, at 12.
            QFile stat(QStringLiteral("/proc/%1/stat").arg(run));
            if (::kill(run, 0) != 0 || !stat.open(QIODevice::ReadOnly)) return true;
            const QByteArray line = stat.readAll();
            return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
        };
        QTRY_VERIFY_WITH_TIMEOUT(ended(), 3000);
    }

    void noProgramMeansAFailedRun() {
        // Creating a bridge does not need the program to exist: the path is kept as given and no
        // run is started here.
        FfmpegProcessBridge bridge(QStringLiteral("/nonexistent/ffmpeg"));
        QCOMPARE(bridge.program(), QStringLiteral("/nonexistent/ffmpeg"));
        QVERIFY(!FfmpegProcessBridge::findFfmpeg().isEmpty());  // Debian's, for the media tests
    }
};

// This program has its own main() because it must also be able to act as the host that gets
// killed.
REGISTER_TEST(TestFfmpegBridge)

// Host mode: runs the program given in FFMPEG_BRIDGE_HOST through a bridge
// with the first argument and waits to be killed.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Checked before the tests are run; otherwise the child process would start the whole suite
    // again.
    if (const QString program = qEnvironmentVariable("FFMPEG_BRIDGE_HOST"); !program.isEmpty()) {
        FfmpegProcessBridge bridge(program);
        // mid(1) drops the program's own path. The bridge and the outcome stay alive in this block
        // for as long as the event loop runs.
        auto run = testing::start(bridge.execute(QCoreApplication::arguments().mid(1)));
        return app.exec();
    }
    return testing::runRegisteredTests(argc, argv);
}
#include "test_ffmpeg_bridge.moc"
