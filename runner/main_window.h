#pragma once

#include "runner/desktop_host.h"

#include <QMainWindow>

#include <memory>

// The host's single application window. It registers the library's plugins,
// serves the desktop channel and then hands its content to the library.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    static constexpr int kMinimumContentWidth = 760;
    static constexpr int kMinimumContentHeight = 520;

public slots:
    // The settings action: tells the library without waiting for its answer.
    void showSettings();

private:
    std::unique_ptr<DesktopHost> m_host;
};
