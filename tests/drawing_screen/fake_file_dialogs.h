#pragma once

// A FileDialogs plugin for tests: it records every request and answers with a
// scripted location, at once or only when the test opens its gate.
#include "app/services/host_plugins.h"

#include <QCoroSignal>
#include <QObject>

#include <memory>

namespace screentest {

class DialogGate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

class FakeFileDialogs : public FileDialogs {
public:
    struct SaveCall {
        QList<FileTypeGroup> groups;
        QString initialDirectory;
        QString suggestedName;
    };

    QList<SaveCall> saves;
    QList<QList<FileTypeGroup>> opens;
    std::optional<QString> answer;  // the location the user "chooses"; none cancels
    bool holdAnswer = false;        // wait for release() before answering
    std::shared_ptr<DialogGate> gate = std::make_shared<DialogGate>();
    bool waiting = false;

    void release() { emit gate->opened(); }

    QCoro::Task<std::optional<QString>> openFile(QList<FileTypeGroup> groups) override {
        opens.append(groups);
        if (holdAnswer) co_await waitForGate(gate);
        co_return chosen();
    }

    QCoro::Task<std::optional<QString>> saveLocation(QList<FileTypeGroup> groups, QString initialDirectory,
                                                     QString suggestedName) override {
        saves.append({groups, initialDirectory, suggestedName});
        if (holdAnswer) co_await waitForGate(gate);
        co_return chosen();
    }

private:
    // QCoro 0.8 moves a co_returned lvalue out of its place: returning the
    // member itself would leave an empty path for the next dialog.
    std::optional<QString> chosen() const { return answer; }

    QCoro::Task<> waitForGate(std::shared_ptr<DialogGate> held) {
        waiting = true;
        co_await qCoro(held.get(), &DialogGate::opened);
        waiting = false;
    }
};

// Registers a fresh fake as the process's file dialogs and returns it.
inline std::shared_ptr<FakeFileDialogs> installFakeDialogs() {
    auto fake = std::make_shared<FakeFileDialogs>();
    HostPlugins plugins = hostPlugins();
    plugins.fileDialogs = fake;
    registerHostPlugins(plugins);
    return fake;
}

}  // namespace screentest
